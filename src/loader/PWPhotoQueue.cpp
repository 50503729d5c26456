/*
 * Orders pointers to the articles first, then copies the chosen photos out with their article's id
 * and captions, so the queue stays valid when the articles are replaced.
 */
#include "PWPhotoQueue.h"

#include <map>
#include <set>
#include <utility>

std::deque<PWPhoto> PWMakeQueue(const std::vector<PWArticle> &articles,
                                const std::vector<std::string> &recent, const PWRandom &random) {
    std::map<std::string, const PWArticle *> byID;
    for (const PWArticle &a : articles) byID[a.id] = &a;  // a later article replaces an earlier
    std::set<std::string> seen(recent.begin(), recent.end());

    std::vector<const PWArticle *> order;
    for (const PWArticle &a : articles)
        if (!seen.count(a.id)) order.push_back(&a);
    // Shuffled before the recent articles are appended, so that those keep their order.
    for (size_t i = order.size(); i >= 2; i--) std::swap(order[i - 1], order[size_t(random()) % i]);
    for (const std::string &id : recent) {
        auto found = byID.find(id);
        if (found != byID.end()) order.push_back(found->second);
    }

    std::deque<PWPhoto> queue;
    for (const PWArticle *a : order) {
        long n = long(a->photos.size());
        long picked = 0;
        for (long k = 0; k < n && picked < kPWPhotosPerArticle; k++) {
            // With n = 5, if photo 0 is passed over, photo 1 is tested as random() % 4 < 4, so the
            // last four are certain.
            if (random() % (n - k) < kPWPhotosPerArticle - picked) {
                const PWPhotoEntry &p = a->photos[size_t(k)];
                queue.push_back(PWPhoto{p.url, p.file, a->id, a->title, a->subtitle});
                picked++;
            }
        }
    }
    return queue;
}
