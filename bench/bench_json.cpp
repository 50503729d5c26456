// PWJSON against nlohmann-json and RapidJSON (DOM, Document::Parse with its
// default flags) on the same generated feed of about 5 MB: thousands of
// articles with ids, titles, links, `created`, attachment lists, summaries
// with escapes and non-ASCII text, indented as feeds usually are. Each parse
// builds the whole tree and frees it again inside the timed loop. The writers
// write the tree parsed once (compact, as each library writes by default).
// Throughput is bytes of feed (for writers: bytes written) per second.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>

#include "ostrel-kit/NKJSON.h"

namespace {

// A feed like planet.json, scaled up: one object with a name and an array of
// articles, written with one space per level of indentation.
std::string makeFeed(size_t targetBytes) {
    // These strings are pasted into the feed as they stand, so they must already be valid inside a
    // JSON string: the one with quotes carries its own backslashes.
    static const char *const kBirds[] = {
        "Common Kingfisher",   "Grey Heron",         "Goldcrest",
        "Pied Avocet",         "Eurasian Bullfinch", "Rotkehlchen im Schnee",
        "Mésange bleue",       "Ørnevåg ved kysten", "Grünspecht",
        "Great Crested Grebe", "Bar-tailed Godwit",  "Søndre \\\"Strandløper\\\"",
        "Серая цапля",         "カワセミ",           "Little Egret",
    };
    static const char *const kWords[] = {
        "the",   "bird",   "river",  "morning",  "light", "waited", "hours",
        "reeds", "fog",    "lifted", "café",     "über",  "naïve",  "weir",
        "nest",  "flight", "🐦",      "feathers", "shore", "tide",
    };
    // The fixed seed gives the same sequence of numbers on every run, and a plain remainder is
    // used because the standard distributions may differ between libraries. The argument of pick
    // must not be 0.
    std::mt19937 rng(20240611);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::string feed = "{\n \"name\": \"Field Notes\",\n \"version\": 2,\n \"articles\": [\n";
    // The size is checked only between articles, so the feed ends a little over the target, by at
    // most one article and the closing brackets. A target of 0 gives an empty array.
    for (int id = 1; feed.size() < targetBytes; id++) {
        std::string slug = "article-" + std::to_string(id);
        if (id > 1) feed += ",\n";
        feed += "  {\n   \"id\": \"" + slug + "\",\n";
        feed += "   \"title\": \"" + std::string(kBirds[pick(std::size(kBirds))]) + " " +
                std::to_string(id) + "\",\n";
        feed += "   \"link\": \"/" + slug + "/\",\n";
        // The sum is an int: article 1 gets 600003607, and a 32-bit int would overflow past id
        // 429022, far more articles than 5 MB holds.
        feed += "   \"created\": " + std::to_string(600000000 + id * 3607) + ",\n";
        // The fraction is not padded, so a pick of 7 gives 600003607.7 for article 1; it makes the
        // parsers read a real number beside the integer above.
        feed += "   \"updated\": " + std::to_string(600000000 + id * 3607) + "." +
                std::to_string(pick(1000)) + ",\n";
        feed += "   \"draft\": " + std::string(pick(10) ? "false" : "true") + ",\n";
        // About one rating in four is null, the others are 0 to 4.
        feed +=
            "   \"rating\": " + (pick(4) ? std::to_string(pick(5)) : std::string("null")) + ",\n";
        feed += "   \"summary\": \"";
        for (size_t w = 20 + pick(40); w > 0; w--) {
            feed += kWords[pick(std::size(kWords))];
            switch (pick(12)) {
                case 0:
                    feed += ",\\n";
                    break;
                case 1:
                    feed += " \\\"quoted\\\" ";
                    break;
                case 2:
                    feed += " \\u00e9t\\u00e9 ";
                    break;
                default:
                    feed += ' ';
                    break;
            }
        }
        // std::to_string writes six decimals, so a pick of 234 gives 52.340000. The minus sign is
        // part of the text, and a pick of 0 gives -0.000000, which is still valid JSON.
        feed += "\",\n   \"location\": {\"lat\": " + std::to_string(50 + pick(1000) / 100.0) +
                ", \"lon\": -" + std::to_string(pick(500) / 100.0) + "},\n";
        feed += "   \"attachments\": [\n";
        // The count, 1 to 6, is drawn once in the initializer; drawing it in the condition would
        // change the limit on each pass.
        for (size_t a = 0, n = 1 + pick(6); a < n; a++) {
            static const char *const kExtensions[] = {".jpg", ".JPG", ".jpeg",
                                                      ".png", ".txt", ".gpx"};
            feed += std::string(a ? ",\n" : "") + "    \"IMG_" + std::to_string(1000 + pick(9000)) +
                    kExtensions[pick(std::size(kExtensions))] + "\"";
        }
        feed += "\n   ]\n  }";
    }
    feed += "\n ]\n}\n";
    return feed;
}

// Built on the first call and shared from then on. Each benchmark calls this before its timed
// loop, so generating the feed is not measured.
const std::string &feed() {
    static const std::string f = makeFeed(5 * 1000 * 1000);
    return f;
}

void BM_ParsePWJSON(benchmark::State &state) {
    const std::string &text = feed();
    size_t articles = PWJSON::parse(text)->find("articles")->size();
    state.SetLabel(std::to_string(text.size()) + " bytes, " + std::to_string(articles) +
                   " articles");
    for (auto _ : state) {
        std::optional<PWJSONValue> v = PWJSON::parse(text);
        // A tree with fewer than 1000 articles counts as a failure too, so a parse that stops
        // early cannot pass as a fast one.
        if (!v || v->find("articles")->size() < 1000) {
            state.SkipWithError("PWJSON refused the feed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State &state) {
    const std::string &text = feed();
    for (auto _ : state) {
        // The last argument turns exceptions off, so a syntax error comes back as a discarded
        // value, which the next line tests.
        nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
        if (v.is_discarded()) {
            state.SkipWithError("nlohmann-json refused the feed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseRapidJSON(benchmark::State &state) {
    const std::string &text = feed();
    for (auto _ : state) {
        rapidjson::Document d;
        // This overload reads from const text and leaves it unchanged, so every iteration can
        // parse the same feed.
        d.Parse(text.data(), text.size());
        if (d.HasParseError()) {
            state.SkipWithError("RapidJSON refused the feed");
            break;
        }
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_WritePWJSON(benchmark::State &state) {
    PWJSONValue v = *PWJSON::parse(feed());
    size_t bytes = 0;
    // Summed from the real outputs, since compact text is shorter than the indented feed and the
    // feed's size would overstate the rate.
    for (auto _ : state) {
        std::vector<uint8_t> out = PWJSON::dataWithObject(v);
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WriteNlohmann(benchmark::State &state) {
    nlohmann::json v = nlohmann::json::parse(feed());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = v.dump();
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WriteRapidJSON(benchmark::State &state) {
    rapidjson::Document d;
    d.Parse(feed().data(), feed().size());
    size_t bytes = 0;
    for (auto _ : state) {
        // A new buffer each time, so its growth is timed as it is for the other two writers. It is
        // declared before the writer, which keeps a pointer to it.
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        d.Accept(writer);
        bytes += out.GetSize();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_ParsePWJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePWJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRapidJSON)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
