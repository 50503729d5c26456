#pragma once
// The order in which the photos are shown.
//
// The show goes article by article: a few photos of one article in a row,
// then a few of another. Each new order puts first the articles that were not
// shown recently, shuffled, and then the recently shown ones, the longest
// unseen first; of each article it takes at most four photos, chosen at
// random and kept in the article's own order. So a restarted show does not
// begin with what was just on the screen, and once every article has been
// seen they come back in the order they were last shown.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "PWFeed.h"

inline constexpr int kPWPhotosPerArticle = 4;

// The random source: random() in the loader, a fixed sequence in tests.
using PWRandom = std::function<long()>;

// A new order of photos from the articles and the recent list (article ids,
// oldest first):
//   1. the articles whose id is not in `recent`, in feed order, shuffled
//      (for i from their count down to 2, swap positions i-1 and random() % i);
//   2. then, for each id of `recent` in its order, the article it names (the
//      last of the feed's articles with that id), skipping ids that name
//      none;
//   3. from each, with n photos, photo k (k = 0, 1, ...) is picked when
//      random() % (n - k) is less than 4 minus the photos picked so far: the
//      smaller of n and 4 photos, every such set equally likely, in order.
std::deque<PWPhoto> PWMakeQueue(const std::vector<PWArticle> &articles,
                                const std::vector<std::string> &recent, const PWRandom &random);
