#pragma once
// The show's timings: how long the fades last and how the caption and the
// waiting note are placed in time around them. The sequencing
// (PWSaverViewSequencing.cpp), the motion (PWMotion.cpp) and the view's
// settings (PWSaverView.cpp) read them from here, and so do their tests.
//
// A new photo starts every "Seconds": it fades in over the one on screen for
// kPWFadeOverBaseSeconds and is then held alone for the rest, so the hold is
// "Seconds" less that fade. A slide's motion plan covers its own fade-in, its
// hold and the next slide's fade over it. On a change of article the caption
// fades out so that it is gone kPWCaptionLeadSeconds before the next fade-in
// is due, and the new caption begins kPWCaptionDelaySeconds after that
// fade-in has ended.

// Frames a second: the view's animation interval is one over these.
inline constexpr double kPWFramesPerSecond = 120;
inline constexpr double kPWPreviewFramesPerSecond = 30;  // the small preview view

// Slides.
inline constexpr double kPWFirstFadeSeconds = 3.5;     // fade-in over nothing (an empty screen)
inline constexpr double kPWFadeOverBaseSeconds = 2.5;  // fade-in over the slide on screen

// The caption.
inline constexpr double kPWCaptionFadeOutSeconds = 1.2;  // from full to gone
// Gone this long before the next fade-in is due.
inline constexpr double kPWCaptionLeadSeconds = 0.1;
inline constexpr double kPWCaptionDelaySeconds = 0.4;   // after its slide's fade-in has ended
inline constexpr double kPWCaptionFadeInSeconds = 1.8;  // from gone to full

// The waiting note.
// Of an empty screen after a start, before it shows.
inline constexpr double kPWNoteDelaySeconds = 4;
inline constexpr double kPWNoteFadeInSeconds = 1.5;  // from gone to full
inline constexpr double kPWNoteFadeOutSeconds = 1;   // from full to gone, once a slide is held
