#pragma once
// The committed inputs of the readers: tests/fuzz/corpus/<reader>/ holds the seeds (valid inputs
// written by the engine's write passes) and tests/fuzz/crashes/<reader>/ every input that ever made
// a reader crash, hang or fail without a report.

#include <string>
#include <vector>

#include "tests/fuzz/readers/fuzz_readers.h"

struct FuzzCorpusFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The files of one folder in name order (none when it is missing).
std::vector<FuzzCorpusFile> LoadFuzzFolder(const std::string& folder);
bool SaveFuzzFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes);
// Writes every reader's seeds into root/<reader>/<seed>.bin; false when a file cannot be written.
bool WriteFuzzSeedCorpus(const std::string& root);
