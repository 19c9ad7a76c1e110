/*
 * Reads and writes the input files of the fuzz readers. Loading turns one folder into a list
 * sorted by path, and saving creates the folder when needed and writes one file. The corpus writer
 * asks each reader for its seeds and passes them one at a time to the save function.
 */
#include "tests/fuzz/readers/fuzz_corpus.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tests/support/file_bytes.h"

std::vector<FuzzCorpusFile> LoadFuzzFolder(const std::string& folder) {
    std::vector<FuzzCorpusFile> files;
    std::error_code error;
    // A missing folder sets the error in the constructor, so the loop never runs and the list
    // stays empty.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        FuzzCorpusFile file;
        file.path = it->path().generic_string();
        file.bytes = ReadFileBytes(file.path);
        files.push_back(std::move(file));
    }
    // Directory iteration has no defined order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end(),
              [](const FuzzCorpusFile& a, const FuzzCorpusFile& b) { return a.path < b.path; });
    return files;
}

bool SaveFuzzFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    // The error is not read here: if the folder could not be made, the fopen below fails and
    // reports it.
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so the file is closed even after a short write, and a failed final flush
    // also gives false.
    return std::fclose(f) == 0 && ok;
}

bool WriteFuzzSeedCorpus(const std::string& root) {
    bool ok = true;
    // The save call stands left of the &&, so one failed file does not stop the ones after it.
    for (const FuzzReader& reader : FuzzReaders())
        for (const FuzzSeed& seed : reader.seeds(reader))
            ok = SaveFuzzFile(root + "/" + reader.name, seed.name + ".bin", seed.bytes) && ok;
    return ok;
}
