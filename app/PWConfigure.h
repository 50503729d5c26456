#pragma once
// perlwing-photos --configure: the configuration sheet on the desktop, over
// the user's settings file. A saver that is running reads the new settings
// at its next start.

// Shows the sheet until OK or Cancel; the exit status: 0, or 1 (with a line
// on standard error) when there is no display to show it on.
int PWConfigure();
