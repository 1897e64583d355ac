/*
 * Times how fast the service table takes advertisements whose names were built to collide in the
 * name set's index, against distinct ordinary names. Each name set is turned into slots repeated
 * over several rounds, offered to a ServiceTable over a fresh windowless list, and timed. Every
 * aimed run is paired with an ordinary run just before it. The key handed to sap::NameSet is
 * changed for the leaked-key set and replaced by a fresh random one afterwards.
 */
#include "bench/AdversarialBench.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "framework/ListCtrl.h"
#include "sap/NameSet.h"
#include "sap/ServiceTable.h"
#include "tests/support/CollidingNames.h"
#include "util/KeyedHash.h"

namespace {

using Slot = std::array<std::uint8_t, sap::kSlotSize>;

// The name set's slot count for this many names: it keeps at most half in use.
std::size_t IndexSlotsFor(std::size_t rows) {
    // Doubles from 16 until there are at least rows * 2 + 2 slots: for 1000 rows the bound is
    // 2002, so the count goes 16, 32, ..., 2048.
    std::size_t indexSlots = 16;
    while (indexSlots < rows * 2 + 2)
        indexSlots *= 2;
    return indexSlots;
}

std::vector<Slot> Advertisements(const std::vector<std::string>& names, int rounds) {
    std::vector<Slot> offers;
    offers.reserve(names.size() * static_cast<std::size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            Slot slot{};
            slot[1] = 4;
            // The name goes at offset 2, cut to 47 bytes, so in the zero-filled slot at least one
            // zero byte follows it.
            std::memcpy(slot.data() + 2, names[i].data(), std::min<std::size_t>(names[i].size(), 47));
            // Bytes past the name carry the index and the round, so each round repeats the same
            // names with different later bytes.
            slot[59] = static_cast<std::uint8_t>(i);
            slot[63] = static_cast<std::uint8_t>(round);
            offers.push_back(slot);
        }
    }
    return offers;
}

// Seconds to offer every entry to the table of a fresh list.
double OfferAll(const std::vector<Slot>& offers) {
    auto list = std::make_unique<CListCtrl>();
    list->Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 400, 300), nullptr, 1000);
    for (int column = 0; column < 4; ++column)
        list->InsertColumn(column, "c", LVCFMT_LEFT, 50);
    int count = 0;
    sap::ServiceTable<CListCtrl> table(*list, count);
    const double start = NowSeconds();
    for (const Slot& slot : offers)
        table.Add(slot.data());
    const double seconds = NowSeconds() - start;
    // Clear runs outside the timed span, so only the adds are measured.
    table.Clear();
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper middle element for an even count; values must not be empty.
    return values[values.size() / 2];
}

}  // namespace

void MeasureAdversarialNames(int names, int rounds) {
    const auto count = static_cast<std::size_t>(names);
    const std::size_t indexSlots = IndexSlotsFor(count);
    constexpr std::size_t kRun = 64;
    constexpr int kRepeats = 3;

    std::vector<std::string> ordinaryNames;
    for (std::size_t i = 0; i < count; ++i)
        ordinaryNames.push_back("SVC-" + std::to_string(i * 7919 % 1000003));
    const std::vector<Slot> ordinary = Advertisements(ordinaryNames, rounds);
    OfferAll(ordinary);  // warms the heap, so that no set pays for growing it
    PrintFigure("adversarial.names", static_cast<double>(count), "names");
    PrintFigure("adversarial.rounds", rounds, "rounds");

    // Each set runs right after an ordinary run, and the ratio is the median
    // of those pairs: a busy machine slows both alike.
    std::vector<double> ordinaryTimes;
    const auto measure = [&](const std::string& set, const std::vector<std::string>& aimed) {
        const std::vector<Slot> offers = Advertisements(aimed, rounds);
        std::vector<double> times, ratios;
        for (int r = 0; r < kRepeats; ++r) {
            const double base = OfferAll(ordinary);
            const double seconds = OfferAll(offers);
            ordinaryTimes.push_back(base);
            times.push_back(seconds);
            ratios.push_back(seconds / base);
        }
        PrintFigure("adversarial." + set + "_ns_per_entry",
                    Median(times) * 1e9 / static_cast<double>(offers.size()), "ns");
        PrintFigure("adversarial." + set + "_ratio", Median(ratios), "x");
    };
    measure("former_hash", CollidingNames(count, indexSlots, kRun, FormerFoldedFnv, "FNV-"));

    // A default-constructed key, never passed to NameSet::SetInitialKey here.
    const util::HashKey guessed{};
    measure("guessed_key", CollidingNames(
                               count, indexSlots, kRun,
                               [&](std::string_view t) { return util::FoldedSipHash(guessed, t); }, "G-"));

    const util::HashKey leaked = util::RandomHashKey();
    sap::NameSet::SetInitialKey(leaked);
    measure("leaked_key", CollidingNames(
                              count, indexSlots, kRun,
                              [&](std::string_view t) { return util::FoldedSipHash(leaked, t); }, "L-"));
    // A new random key replaces the leaked one as soon as its set has been timed.
    sap::NameSet::SetInitialKey(util::RandomHashKey());
    // ordinaryTimes holds the base run of every pair across all three sets: nine times with
    // kRepeats of 3.
    PrintFigure("adversarial.ordinary_ns_per_entry",
                Median(ordinaryTimes) * 1e9 / static_cast<double>(ordinary.size()), "ns");
}
