#pragma once
// The readers that take stored bytes from outside, each as one function over an input buffer, and
// the valid inputs (seeds) that the engine's own write pass produces for them, in both byte orders.
// The fuzz driver mutates seeds and feeds them; the corpus replay test feeds the committed ones.
//
// Readers:
//   <class>-native, <class>-swapped    the class's binary read pass over the object's stored data
//   <class>-tolerant                   input: byte-order mark 0x01020304 (in the writer's order), the
//                                      stored type tree, then the object's data; read by field names
//   store-file                         a serialized file opened by the object store, every object
//                                      loaded (native, swapped or tolerant, as the store decides)
//                                      with the load-time repair on, then every reference of the
//                                      loaded entities, components and transforms followed
//   blob-native, blob-swapped          a relocatable-blob record read into a blob arena
//   blob-tolerant                      the same by field names (mark, tree, data as above)
//   <record>-native, -swapped, -tolerant  an engine record read at the root of a stream: the
//                                      keyframe curves alone, the clip motion blob and the
//                                      value-layout table in a blob arena
//   wav-file                           WAV bytes as a sound is opened from memory: their layout
//                                      read, then every frame converted to floats
//   ogg-vorbis                         an Ogg Vorbis file opened from memory and decoded to its
//                                      end in both sample types, again after a seek to the start
//
// Every reader answers accepted or rejected. A rejection must come with one error report through the
// log (store-file: one per object that fails); nothing may read outside the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzSeed {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct FuzzReader {
    std::string name;
    // True when the input was accepted.
    bool (*read)(const FuzzReader& reader, const uint8_t* data, size_t size);
    std::vector<FuzzSeed> (*seeds)(const FuzzReader& reader);
    int32_t typeId; // the class of the class readers
    // A rejection comes with exactly one report, except from readers of several objects, which
    // report once per object that fails.
    bool reportsPerObject = false;
};

// Registers every class of the fuzz class table and builds the class tables (once per process).
void StartFuzzReaders();
const std::vector<FuzzReader>& FuzzReaders();
const FuzzReader* FindFuzzReader(const std::string& name);

// The file the store-file reader writes its input to (a per-process path by default).
void SetFuzzScratchPath(const std::string& path);
const std::string& FuzzScratchPath();
