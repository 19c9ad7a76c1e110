// Deterministic mutation fuzzing of every reader. From a seed, each round takes a committed input
// of one reader (seeds and earlier crashes), applies a few random mutations (bit flips, interesting
// bytes and words, counts and sizes nudged, truncation, insertion, deletion, duplication, splicing
// with another input) and feeds the result to the reader in this process. A crash or a sanitizer
// report ends the run after the input is saved under crashes/<reader>/; so do a hang and a
// rejection that comes without any log report. A rejection with more than one report (from a reader
// of one object) is saved too and fails the run.
//
//   fuzz_driver [--seed N] [--count N] [--seconds S] [--reader NAME]... [--dir DIR] [--scratch FILE]
//   fuzz_driver --write-corpus DIR     writes the seed corpus and stops
//   fuzz_driver --list                 names the readers
//   fuzz_driver --replay READER FILE...  feeds the files to one reader, with its reports shown
//   fuzz_driver --flip-sweep PREFIX [--reader NAME]... [--first K] [--last K] [--progress FILE]
//                                      every single-bit flip of every committed seed whose name
//                                      starts with PREFIX, in a fixed order: input k flips bit k % 8
//                                      of byte k / 8, the seeds following each other in reader and
//                                      name order. Only inputs first <= k < last are fed, so that
//                                      processes can share the sweep and one can go on after a
//                                      crash; a saved input is named after its seed and k. The
//                                      progress file holds the number of the input being fed.
//
// The seed is printed first; the same seed, count and corpus give the same inputs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "services/log/log_service.h"
#include "tests/fuzz/readers/fuzz_corpus.h"
#include "tests/fuzz/readers/fuzz_readers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif
#endif

namespace {

constexpr size_t kMaxInputSize = 64 * 1024;
constexpr int kHangSeconds = 20;

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }

private:
    uint64_t state_;
};

struct ReaderState {
    const FuzzReader* reader;
    std::vector<std::vector<uint8_t>> inputs;
    uint64_t runs = 0, accepted = 0, rejected = 0;
    uint32_t maxReports = 0;
};

// What the crash and hang handlers save. A sweep names its inputs after their seed (name) and
// their place in the sweep (round); random rounds after the run's seed and the round.
struct Current {
    const std::vector<uint8_t>* input = nullptr;
    const char* reader = "";
    const char* name = nullptr;
    uint64_t round = 0;
} gCurrent;
std::string gCrashDir;
uint64_t gSeed = 0;
std::atomic<uint64_t> gProgress{0};
std::atomic<int> gReports{0};

void CountReport(const LogRecord& record, void*) {
    if ((record.mode & kLogModeError) != 0)
        gReports.fetch_add(1);
}

void SaveCurrent(const char* kind) {
    if (gCurrent.input == nullptr)
        return;
    char name[256];
    if (gCurrent.name != nullptr)
        std::snprintf(name, sizeof(name), "%s-flip-%s-%llu.bin", kind, gCurrent.name,
                      static_cast<unsigned long long>(gCurrent.round));
    else
        std::snprintf(name, sizeof(name), "%s-%llu-%llu.bin", kind, static_cast<unsigned long long>(gSeed),
                      static_cast<unsigned long long>(gCurrent.round));
    const std::string folder = gCrashDir + "/" + gCurrent.reader;
    SaveFuzzFile(folder, name, *gCurrent.input);
    std::fprintf(stderr, "fuzz: %s on reader %s, input saved as %s/%s\n", kind, gCurrent.reader,
                 folder.c_str(), name);
    // scripts/fuzz reads the sweep input from this line to go on after it.
    if (gCurrent.name != nullptr)
        std::fprintf(stderr, "fuzz: saved sweep input %llu\n",
                     static_cast<unsigned long long>(gCurrent.round));
    std::fflush(stderr);
}

void OnDeath() {
    SaveCurrent("crash");
}

void OnSignal(int signal) {
    SaveCurrent("crash");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

const uint32_t kInterestingWords[] = {0u,          1u,          2u,          3u,          4u,
                                      7u,          8u,          16u,         0x7Fu,       0x80u,
                                      0xFFu,       0x100u,      0x7FFFu,     0x8000u,     0xFFFFu,
                                      0x10000u,    0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu,
                                      0x3FFFFFFFu, 0x40000000u, 0x20000000u, 0xFFFFFFF0u, 0x01020304u};

void Mutate(std::vector<uint8_t>& data, Random& random, const std::vector<std::vector<uint8_t>>& pool) {
    const uint32_t steps = 1 + random.Below(random.Below(4) == 0 ? 12 : 4);
    for (uint32_t s = 0; s < steps; ++s) {
        const uint32_t size = static_cast<uint32_t>(data.size());
        switch (random.Below(10)) {
        case 0: // one bit
            if (size != 0)
                data[random.Below(size)] ^= static_cast<uint8_t>(1u << random.Below(8));
            break;
        case 1: { // an interesting byte
            static const uint8_t bytes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x20, 0x41};
            if (size != 0)
                data[random.Below(size)] = bytes[random.Below(sizeof(bytes))];
            break;
        }
        case 2:
        case 3: { // an interesting word, at a word position (counts, sizes, offsets)
            if (size < 4)
                break;
            uint32_t value = kInterestingWords[random.Below(sizeof(kInterestingWords) / 4)];
            if (random.Below(4) == 0)
                value = size + random.Below(64) - 32;
            if (random.Below(2) == 0)
                value = __builtin_bswap32(value);
            const uint32_t at = random.Below(2) ? (random.Below(size / 4) * 4) : random.Below(size - 3);
            std::memcpy(&data[at], &value, 4);
            break;
        }
        case 4: { // a word nudged, in either byte order
            if (size < 4)
                break;
            const uint32_t at = random.Below(size / 4) * 4;
            uint32_t value;
            std::memcpy(&value, &data[at], 4);
            const bool swap = random.Below(2) != 0;
            if (swap)
                value = __builtin_bswap32(value);
            value += static_cast<uint32_t>(static_cast<int32_t>(random.Below(33)) - 16);
            if (swap)
                value = __builtin_bswap32(value);
            std::memcpy(&data[at], &value, 4);
            break;
        }
        case 5: // truncation
            if (size != 0)
                data.resize(random.Below(size));
            break;
        case 6: { // insertion of random bytes
            const uint32_t n = 1 + random.Below(16);
            const uint32_t at = random.Below(size + 1);
            std::vector<uint8_t> bytes(n);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random.Next());
            data.insert(data.begin() + at, bytes.begin(), bytes.end());
            break;
        }
        case 7: { // deletion
            if (size == 0)
                break;
            const uint32_t at = random.Below(size);
            const uint32_t n = 1 + random.Below(std::min<uint32_t>(size - at, 32));
            data.erase(data.begin() + at, data.begin() + at + n);
            break;
        }
        case 8: { // a range copied elsewhere
            if (size < 2)
                break;
            const uint32_t from = random.Below(size);
            const uint32_t n = 1 + random.Below(std::min<uint32_t>(size - from, 64));
            const std::vector<uint8_t> chunk(data.begin() + from, data.begin() + from + n);
            data.insert(data.begin() + random.Below(size + 1), chunk.begin(), chunk.end());
            break;
        }
        default: { // splice: the tail of another input
            const std::vector<uint8_t>& other = pool[random.Below(static_cast<uint32_t>(pool.size()))];
            if (other.empty())
                break;
            const uint32_t cut = random.Below(size + 1);
            const uint32_t from = random.Below(static_cast<uint32_t>(other.size()));
            data.resize(cut);
            data.insert(data.end(), other.begin() + from, other.end());
            break;
        }
        }
    }
    if (data.size() > kMaxInputSize)
        data.resize(kMaxInputSize);
}

// Feeds one input and counts its outcome. Answers false when the outcome is unclean: a rejection
// without a report, or with more than one from a reader of one object (the input is saved).
bool Feed(ReaderState& state, const std::vector<uint8_t>& input) {
    gCurrent.input = &input;
    gCurrent.reader = state.reader->name.c_str();
    gReports.store(0);
    const bool accepted = state.reader->read(*state.reader, input.data(), input.size());
    const int reports = gReports.load();
    gProgress.fetch_add(1);
    state.runs += 1;
    if (accepted) {
        state.accepted += 1;
        return true;
    }
    state.rejected += 1;
    if (static_cast<uint32_t>(reports) > state.maxReports)
        state.maxReports = static_cast<uint32_t>(reports);
    if (reports == 0) {
        SaveCurrent("silent");
        return false;
    }
    if (reports > 1 && !state.reader->reportsPerObject) {
        // One fault, one report: a reader that goes on after the first failure and reports
        // again has read on from a place it had already found bad.
        SaveCurrent("repeated");
        return false;
    }
    return true;
}

struct SweepSeed {
    ReaderState* state;
    std::string name; // the file name without its extension
    std::vector<uint8_t> bytes;
};

// Every single-bit flip of the seeds, inputs first <= k < last of the sweep. Before each input its
// number is written to the progress file (when there is one), so that a death that no handler saw
// still tells where the sweep stopped. Answers the number of unclean outcomes.
int Sweep(std::vector<SweepSeed>& seeds, uint64_t first, uint64_t last, const std::string& progress) {
    uint64_t base = 0;
    int unclean = 0;
    std::vector<uint8_t> input;
    for (SweepSeed& seed : seeds) {
        const uint64_t bits = static_cast<uint64_t>(seed.bytes.size()) * 8;
        const uint64_t from = std::max(first, base), to = std::min(last, base + bits);
        gCurrent.name = seed.name.c_str();
        for (uint64_t k = from; k < to; ++k) {
            const uint64_t bit = k - base;
            input = seed.bytes;
            input[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            gCurrent.round = k;
            if (!progress.empty())
                if (std::FILE* f = std::fopen(progress.c_str(), "w")) {
                    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(k));
                    std::fclose(f);
                }
            unclean += Feed(*seed.state, input) ? 0 : 1;
        }
        base += bits;
    }
    gCurrent.input = nullptr;
    gCurrent.name = nullptr;
    return unclean;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fuzz_driver [--seed N] [--count N] [--seconds S] [--reader NAME]... [--dir DIR] "
                 "[--scratch FILE] | --flip-sweep PREFIX [--first K] [--last K] [--progress FILE] | "
                 "--write-corpus DIR | --list\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    uint64_t seed =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
    uint64_t count = 100000;
    double seconds = 60;
    std::vector<std::string> wanted;
    std::string dir = LODESTAR_FUZZ_DIR;
    std::string writeCorpus;
    bool list = false;
    std::vector<std::string> replay;
    bool sweep = false;
    std::string sweepPrefix;
    uint64_t sweepFirst = 0, sweepLast = UINT64_MAX;
    std::string progress;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seed" && hasValue)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--count" && hasValue)
            count = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--seconds" && hasValue)
            seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--reader" && hasValue)
            wanted.push_back(argv[++i]);
        else if (arg == "--dir" && hasValue)
            dir = argv[++i];
        else if (arg == "--scratch" && hasValue)
            SetFuzzScratchPath(argv[++i]);
        else if (arg == "--write-corpus" && hasValue)
            writeCorpus = argv[++i];
        else if (arg == "--list")
            list = true;
        else if (arg == "--flip-sweep" && hasValue) {
            sweep = true;
            sweepPrefix = argv[++i];
        } else if (arg == "--first" && hasValue)
            sweepFirst = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--last" && hasValue)
            sweepLast = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--progress" && hasValue)
            progress = argv[++i];
        else if (arg == "--replay" && hasValue) {
            while (i + 1 < argc)
                replay.push_back(argv[++i]);
        } else
            return Usage();
    }
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    SetLogStandardErrorEnabled(!replay.empty());
    AddLogListener(&CountReport, nullptr);
    StartFuzzReaders();
    if (!replay.empty()) {
        const FuzzReader* reader = FindFuzzReader(replay[0]);
        if (reader == nullptr)
            return Usage();
        for (size_t k = 1; k < replay.size(); ++k) {
            std::vector<uint8_t> bytes;
            if (std::FILE* f = std::fopen(replay[k].c_str(), "rb")) {
                int c;
                while ((c = std::fgetc(f)) != EOF)
                    bytes.push_back(static_cast<uint8_t>(c));
                std::fclose(f);
            }
            gReports.store(0);
            const bool accepted = reader->read(*reader, bytes.data(), bytes.size());
            std::printf("%s: %s, %d error reports\n", replay[k].c_str(), accepted ? "accepted" : "rejected",
                        gReports.load());
        }
        return 0;
    }
    if (list) {
        for (const FuzzReader& r : FuzzReaders())
            std::printf("%s\n", r.name.c_str());
        return 0;
    }
    if (!writeCorpus.empty()) {
        const bool ok = WriteFuzzSeedCorpus(writeCorpus);
        std::printf("seed corpus %s in %s\n", ok ? "written" : "NOT written", writeCorpus.c_str());
        return ok ? 0 : 1;
    }

    gSeed = seed;
    gCrashDir = dir + "/crashes";
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&OnDeath);
#if defined(__linux__)
    // The shared UndefinedBehaviorSanitizer runtime keeps a death callback of its own, which the
    // call above (bound to AddressSanitizer's) does not reach.
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        using SetDeathCallback = void (*)(void (*)());
        if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(ubsan, "__sanitizer_set_death_callback")))
            set(&OnDeath);
    }
#endif
#endif
    std::signal(SIGSEGV, &OnSignal);
    std::signal(SIGABRT, &OnSignal);
    std::signal(SIGFPE, &OnSignal);
    std::signal(SIGILL, &OnSignal);

    std::vector<ReaderState> states;
    for (const FuzzReader& r : FuzzReaders()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), r.name) == wanted.end())
            continue;
        ReaderState state;
        state.reader = &r;
        for (const char* folder : {"/corpus/", "/crashes/"})
            for (FuzzCorpusFile& file : LoadFuzzFolder(dir + folder + r.name))
                state.inputs.push_back(std::move(file.bytes));
        if (state.inputs.empty())
            for (FuzzSeed& s : r.seeds(r))
                state.inputs.push_back(std::move(s.bytes));
        states.push_back(std::move(state));
    }
    if (states.empty()) {
        std::fprintf(stderr, "fuzz: no reader matches\n");
        return 2;
    }

    // A watchdog for hangs: an input that takes longer than kHangSeconds ends the run.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        uint64_t last = gProgress.load();
        int still = 0;
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const uint64_t now = gProgress.load();
            still = now == last ? still + 1 : 0;
            last = now;
            if (still >= kHangSeconds * 4) {
                SaveCurrent("hang");
                std::_Exit(3);
            }
        }
    });

    const auto start = std::chrono::steady_clock::now();
    uint64_t round = 0;
    int unclean = 0;
    if (sweep) {
        std::vector<SweepSeed> seeds;
        for (ReaderState& state : states)
            for (FuzzCorpusFile& file : LoadFuzzFolder(dir + "/corpus/" + state.reader->name)) {
                std::string name = file.path.substr(file.path.find_last_of('/') + 1);
                name = name.substr(0, name.find_last_of('.'));
                if (name.compare(0, sweepPrefix.size(), sweepPrefix) == 0 && !file.bytes.empty())
                    seeds.push_back({&state, name, std::move(file.bytes)});
            }
        uint64_t total = 0;
        for (const SweepSeed& seed : seeds)
            total += static_cast<uint64_t>(seed.bytes.size()) * 8;
        std::printf("sweep of %zu seeds, %llu inputs in all, inputs %llu..%llu\n", seeds.size(),
                    static_cast<unsigned long long>(total), static_cast<unsigned long long>(sweepFirst),
                    static_cast<unsigned long long>(std::min(sweepLast, total)));
        std::fflush(stdout);
        unclean = Sweep(seeds, sweepFirst, sweepLast, progress);
        for (const ReaderState& state : states)
            round += state.runs;
    } else {
        Random random(seed);
        std::vector<uint8_t> input;
        for (; round < count; ++round) {
            if ((round & 255) == 0 &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
                break;
            ReaderState& state = states[round % states.size()];
            input = state.inputs[random.Below(static_cast<uint32_t>(state.inputs.size()))];
            Mutate(input, random, state.inputs);
            gCurrent.round = round;
            unclean += Feed(state, input) ? 0 : 1;
        }
    }
    gCurrent.input = nullptr;
    done = true;
    watchdog.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu inputs in %.1f s\n", static_cast<unsigned long long>(round), elapsed);
    for (const ReaderState& s : states)
        std::printf("  %-28s %9llu inputs  %9llu accepted  %9llu rejected  (at most %u reports)\n",
                    s.reader->name.c_str(), static_cast<unsigned long long>(s.runs),
                    static_cast<unsigned long long>(s.accepted), static_cast<unsigned long long>(s.rejected),
                    s.maxReports);
    if (unclean != 0)
        std::printf("%d rejections came without a report or with more than one\n", unclean);
    std::remove(FuzzScratchPath().c_str());
    return unclean != 0 ? 1 : 0;
}
