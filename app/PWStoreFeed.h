#pragma once
// perlwing-photos --store-feed URL: stores URL as the "FeedURL" setting, the
// feed of every later run. For the screen-saver daemons that keep no options
// of a hack's own (XScreenSaver passes --feed from its settings page
// instead), and for anyone who would rather not edit the property list.
//
// An empty URL removes the setting: the built-in feed again. A URL an
// exchange would not take is refused with the HTTP client's text and
// nothing is stored. On success one line on standard output names the feed
// and the settings file; exit status 0, else 1.

#include <string>

int PWStoreFeed(const std::string &url);
