/*
 * Drives one record through the schema, native, swapped, tolerant and remap passes, with a Visit
 * overload for each. Native and swapped data carry no field names, so position alone identifies a
 * field: the schema, read and write overloads have to keep the same order and the same Align
 * calls. The tolerant overload instead looks fields up by name and type and leaves a default where
 * nothing fits. WriteRecord and SchemaOf turn a record into its bytes and the tree describing
 * them, and SameRecord compares what was read back.
 */
#pragma once
// A record with every kind of field the passes move, visited the way engine classes visit theirs.

#include <cstdint>
#include <string>
#include <vector>

#include "services/serialization/serialization.h"

namespace sample {

// The schema and tolerant overloads share these spellings, because a stored field has to match by
// its type name as well as its field name.
constexpr const char* kInt = "int";
constexpr const char* kFloat = "float";
constexpr const char* kUInt16 = "uint16";
constexpr const char* kBool = "bool";
constexpr const char* kChar = "char";
constexpr const char* kByte = "uint8";
constexpr const char* kString = "string";
constexpr const char* kVector = "vector";
constexpr const char* kArray = "Array";
constexpr const char* kData = "data";

// Two floats without padding, 8 bytes in all. The native write copies keys as raw memory and the
// binary read takes them as n * 2 floats, so a new member needs a change in each Visit that moves
// keys.
struct Key {
    float time;
    float value;
};

// The defaults matter to the tolerant tests, which recognise an unread field by its default value;
// MakeFilled therefore sets each field to something else.
struct SampleRecord {
    int32_t count = -1;
    float weight = 0.5f;
    uint16_t tag = 7;
    uint8_t flag = 0;
    std::string name = "default";
    std::vector<std::string> labels;
    std::vector<uint8_t> bytes;
    float rotation[4] = {0, 0, 0, 1};
    ObjectId target = 0;
    std::vector<Key> keys;
    int32_t innerA = 0;
    float innerB = 0;
};

inline void SchemaLeaf(SchemaPass& pass, const char* name, const char* type, int32_t size) {
    pass.BeginField(name, type, nullptr, 0);
    pass.SetLeafByteSize(size);
    pass.EndField();
}

// Align follows EndField, so the padding comes after the whole string, as in the binary overloads,
// where the caller aligns after the characters.
inline void SchemaString(SchemaPass& pass, const char* name) {
    pass.BeginField(name, kString, nullptr, 0);
    pass.BeginArray(kArray, nullptr, 1);
    SchemaLeaf(pass, kData, kChar, 1);
    pass.EndArray();
    pass.EndField();
    pass.Align();
}

// Describes the layout without looking at the record's values, so an empty array still gets its
// element type. Every BeginField and BeginArray needs its matching end, or Finish reports the
// tree.
inline void Visit(SampleRecord& r, SchemaPass& pass) {
    pass.BeginField("Base", "SampleRecord", &r, 0);
    pass.SetVersion(3);
    SchemaLeaf(pass, "count", kInt, 4);
    SchemaLeaf(pass, "weight", kFloat, 4);
    SchemaLeaf(pass, "tag", kUInt16, 2);
    SchemaLeaf(pass, "flag", kBool, 1);
    pass.Align();
    SchemaString(pass, "name");
    pass.BeginField("labels", kVector, nullptr, 0);
    pass.BeginArray(kArray, nullptr, 0);
    SchemaString(pass, kData);
    pass.EndArray();
    pass.EndField();
    pass.BeginField("bytes", kVector, nullptr, 0);
    pass.BeginArray(kArray, nullptr, 0);
    SchemaLeaf(pass, kData, kByte, 1);
    pass.EndArray();
    pass.EndField();
    pass.Align();
    pass.BeginField("rotation", "Quaternion", nullptr, 0);
    pass.AddNodeFlags(kTypeNodeVector);
    for (const char* c : {"x", "y", "z", "w"})
        SchemaLeaf(pass, c, kFloat, 4);
    pass.EndField();
    pass.VisitObjectRefTyped("target", "Ref<SampleRecord>", &r.target);
    pass.BeginField("keys", kVector, nullptr, 1);
    pass.BeginArray(kArray, nullptr, 1);
    pass.BeginField(kData, "Key", nullptr, 0);
    SchemaLeaf(pass, "time", kFloat, 4);
    SchemaLeaf(pass, "value", kFloat, 4);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
    pass.BeginField("inner", "Inner", nullptr, 0);
    SchemaLeaf(pass, "a", kInt, 4);
    SchemaLeaf(pass, "b", kFloat, 4);
    pass.EndField();
    pass.EndField();
}

// Reads into a local string and assigns it at the end, so s keeps its value when the count is
// refused or the block fails. Padding is left to the caller.
template <class Pass> void ReadString(Pass& pass, std::string& s) {
    uint32_t n = 0;
    if (!pass.ReadArrayCount(n, 1))
        return;
    std::string text(n, '\0');
    if (pass.ReadBlock(&text[0], n))
        s = text;
}

// Native and swapped reads.
template <class Pass> void VisitBinaryRead(SampleRecord& r, Pass& pass) {
    pass.Read(r.count);
    pass.Read(r.weight);
    pass.Read(r.tag);
    pass.Read(r.flag);
    pass.Align();
    ReadString(pass, r.name);
    pass.Align();
    uint32_t n = 0;
    // An empty label still takes four bytes for its length, so four is the least size an element
    // can have.
    if (pass.ReadArrayCount(n, 4)) {
        r.labels.resize(n);
        for (std::string& label : r.labels) {
            ReadString(pass, label);
            pass.Align();
        }
    }
    // Asks the pass which form the data has; it has to agree with the writer's outOfLineBytes. On
    // a null pointer r.bytes stays as it was, otherwise the bytes are copied into it.
    if (pass.OutOfLine()) {
        uint32_t count = 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(pass.ReadOutOfLineArray(count, 1));
        if (bytes != nullptr)
            r.bytes.assign(bytes, bytes + count);
    } else if (pass.ReadArrayCount(n, 1)) {
        r.bytes.resize(n);
        pass.ReadBlock(r.bytes.data(), n);
    }
    pass.Align();
    for (float& c : r.rotation)
        pass.Read(c);
    pass.VisitObjectRefTyped(r.target);
    if (pass.ReadArrayCount(n, sizeof(Key))) {
        r.keys.resize(n);
        // Read as n * 2 four-byte values, not as a block, so that the swapped pass can reverse
        // each float on its own: three keys make six values. Single bytes and characters have no
        // byte order and go through ReadBlock.
        pass.ReadValueArray(r.keys.data(), n * 2, 4);
    }
    pass.Read(r.innerA);
    pass.Read(r.innerB);
}

inline void Visit(SampleRecord& r, NativeReadPass& pass) {
    VisitBinaryRead(r, pass);
}
inline void Visit(SampleRecord& r, SwappedReadPass& pass) {
    VisitBinaryRead(r, pass);
}

// Stores the length and then the characters without a terminator. The caller aligns: "abc" takes 4
// + 3 bytes and then one of padding.
inline void WriteString(NativeWritePass& pass, const std::string& s) {
    pass.Write(static_cast<uint32_t>(s.size()));
    pass.WriteBlock(s.data(), static_cast<uint32_t>(s.size()));
}

// outOfLineBytes: the byte array goes to the out-of-line region.
inline void Visit(SampleRecord& r, NativeWritePass& pass, bool outOfLineBytes = false) {
    pass.Write(r.count);
    pass.Write(r.weight);
    pass.Write(r.tag);
    pass.Write(r.flag);
    pass.Align();
    WriteString(pass, r.name);
    pass.Align();
    pass.Write(static_cast<uint32_t>(r.labels.size()));
    for (const std::string& label : r.labels) {
        WriteString(pass, label);
        pass.Align();
    }
    if (outOfLineBytes) {
        pass.WriteOutOfLineArray(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), 1);
    } else {
        pass.Write(static_cast<uint32_t>(r.bytes.size()));
        pass.WriteBlock(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    }
    // Runs for both forms, as the reading side aligns here whichever branch it took.
    pass.Align();
    for (float c : r.rotation)
        pass.Write(c);
    pass.WriteObjectRef(r.target);
    pass.Write(static_cast<uint32_t>(r.keys.size()));
    pass.WriteBlock(r.keys.data(), static_cast<uint32_t>(r.keys.size() * sizeof(Key)));
    pass.Write(r.innerA);
    pass.Write(r.innerB);
}

// Tolerant helpers.
inline void TolerantInt(TolerantReadPass& pass, const char* name, int32_t& v) {
    TolerantConverter c = nullptr;
    if (int r = pass.BeginField(name, kInt, &c)) {
        if (r > 0)
            pass.ReadInt32(v);
        else if (c)
            c(&v, pass);
        pass.EndField();
    }
}
inline void TolerantFloat(TolerantReadPass& pass, const char* name, float& v) {
    TolerantConverter c = nullptr;
    if (int r = pass.BeginField(name, kFloat, &c)) {
        if (r > 0)
            pass.ReadFloat(v);
        else if (c)
            c(&v, pass);
        pass.EndField();
    }
}
// A string's characters: one block on the fast path, else one flag per character.
inline void TolerantStringBody(TolerantReadPass& pass, std::string& s) {
    uint32_t n = 0;
    if (!pass.BeginArray(kArray, &n))
        return;
    std::string text(n, '\0');
    if (n != 0) {
        // Opens the element type once to learn its layout. An answer of 2 lets all the characters
        // be read as one block; otherwise this field is closed first, because VisitFlag looks up
        // each element by itself.
        const int r = pass.BeginField(kData, kChar, nullptr);
        if (r == 2) {
            pass.ReadElementsInPlace(&text[0], n, 1);
            pass.EndField();
        } else {
            if (r != 0)
                pass.EndField();
            for (uint32_t i = 0; i < n; ++i)
                pass.VisitFlag(&text[i], kData, kChar, 0);
        }
    }
    pass.EndArray();
    if (!pass.Failed())
        s = text;
}
inline void TolerantString(TolerantReadPass& pass, const char* name, std::string& s) {
    TolerantConverter c = nullptr;
    if (int r = pass.BeginField(name, kString, &c)) {
        if (r > 0)
            TolerantStringBody(pass, s);
        pass.EndField();
    }
}

inline void Visit(SampleRecord& r, TolerantReadPass& pass) {
    TolerantConverter none = nullptr;
    const int top = pass.BeginField("Base", "SampleRecord", &none);
    // Nothing is read when the class-top field is missing or of another class; a negative answer
    // still has to be closed.
    if (top <= 0) {
        if (top != 0)
            pass.EndField();
        return;
    }
    pass.SetVersion(3);
    TolerantInt(pass, "count", r.count);
    TolerantFloat(pass, "weight", r.weight);
    ReadTolerantInt16(pass, &r.tag, "tag", kUInt16);
    pass.VisitFlag(&r.flag, "flag", kBool, 0);
    TolerantString(pass, "name", r.name);
    TolerantConverter c = nullptr;
    if (pass.BeginField("labels", kVector, &c) > 0) {
        uint32_t n = 0;
        if (pass.BeginArray(kArray, &n)) {
            r.labels.resize(n);
            if (n != 0) {
                if (pass.BeginField(kData, kString, nullptr) != 0)
                    pass.EndField();
                for (std::string& label : r.labels) {
                    TolerantConverter e = nullptr;
                    if (int k = pass.BeginField(kData, kString, &e)) {
                        if (k > 0)
                            TolerantStringBody(pass, label);
                        pass.EndField();
                    }
                }
            }
            pass.EndArray();
        }
        pass.EndField();
    }
    // A negative answer means that there is no such array, so zero is a valid size and gives an
    // empty vector.
    const int32_t blob = pass.FindByteBlob("bytes");
    if (blob >= 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(blob));
        if (pass.ReadByteBlob(static_cast<uint32_t>(blob), bytes.data()))
            r.bytes = bytes;
    }
    c = nullptr;
    // Takes a field with any answer but 0, since VisitQuaternion matches the components itself and
    // one that is missing keeps its value.
    if (pass.BeginField("rotation", "Quaternion", &c) != 0) {
        pass.VisitQuaternion(r.rotation, kFloat);
        pass.EndField();
    }
    pass.VisitObjectRefTyped("target", "Ref<SampleRecord>", r.target);
    c = nullptr;
    if (pass.BeginField("keys", kVector, &c) > 0) {
        uint32_t n = 0;
        if (pass.BeginArray(kArray, &n)) {
            // Zeroes the keys first, so that a member missing from the stored elements ends as 0.
            // r.keys is replaced once the array is done.
            std::vector<Key> keys(n, Key{0, 0});
            if (n != 0) {
                const int k = pass.BeginField(kData, "Key", nullptr);
                // An answer of 2 means that the stored element has the layout of Key, and the
                // array is copied whole. Otherwise each key is opened in turn and its members are
                // found by name, as when the stored elements hold a third float.
                if (k == 2) {
                    pass.ReadElementsInPlace(keys.data(), n, sizeof(Key));
                    pass.EndField();
                } else {
                    if (k != 0)
                        pass.EndField();
                    for (Key& key : keys) {
                        TolerantConverter e = nullptr;
                        if (pass.BeginField(kData, "Key", &e) != 0) {
                            TolerantFloat(pass, "time", key.time);
                            TolerantFloat(pass, "value", key.value);
                            pass.EndField();
                        }
                    }
                }
            }
            pass.EndArray();
            r.keys = keys;
        }
        pass.EndField();
    }
    c = nullptr;
    if (pass.BeginField("inner", "Inner", &c) > 0) {
        TolerantInt(pass, "a", r.innerA);
        TolerantFloat(pass, "b", r.innerB);
        pass.EndField();
    }
    pass.EndField();
}

inline void Visit(SampleRecord& r, ReferenceRemapPass& pass) {
    pass.VisitObjectRefTyped(r.target);
}

// Label lengths 0, 2, 3 and 4 need 0, 2, 1 and 0 bytes of padding, and the five bytes need three.
// The two halves of 0xBEEF differ, so a missed swap shows.
inline SampleRecord MakeFilled() {
    SampleRecord r;
    r.count = 42;
    r.weight = -3.25f;
    r.tag = 0xBEEF;
    r.flag = 1;
    r.name = "lamp";
    r.labels = {"", "ab", "xyz", "four"};
    r.bytes = {1, 2, 3, 4, 5};
    r.rotation[0] = 0.1f;
    r.rotation[1] = 0.2f;
    r.rotation[2] = 0.3f;
    r.rotation[3] = 0.9f;
    r.target = 12;
    r.keys = {{0.f, 1.f}, {0.5f, 2.f}, {1.f, -1.f}};
    r.innerA = -9;
    r.innerB = 6.5f;
    return r;
}

// Floats are compared exactly, as the passes move their bits without arithmetic; a NaN would make
// a record differ from itself. Key counts are compared before the loop, which indexes both arrays
// by the size of the first.
inline bool SameRecord(const SampleRecord& a, const SampleRecord& b) {
    if (a.count != b.count || a.weight != b.weight || a.tag != b.tag || a.flag != b.flag ||
        a.name != b.name || a.labels != b.labels || a.bytes != b.bytes || a.target != b.target ||
        a.innerA != b.innerA || a.innerB != b.innerB || a.keys.size() != b.keys.size())
        return false;
    for (int i = 0; i < 4; ++i)
        if (a.rotation[i] != b.rotation[i])
            return false;
    for (size_t i = 0; i < a.keys.size(); ++i)
        if (a.keys[i].time != b.keys[i].time || a.keys[i].value != b.keys[i].value)
            return false;
    return true;
}

inline TypeTree SchemaOf(SampleRecord& r) {
    TypeTree tree;
    SchemaPass pass(tree, "SampleRecord");
    Visit(r, pass);
    pass.Finish();
    return tree;
}

// Writes the byte array inline. With the default flags a reference is stored as (id, 0), and a
// reading pass needs the same flags.
inline std::vector<uint8_t> WriteRecord(SampleRecord& r, uint32_t flags = 0) {
    BufferedWriter writer;
    writer.OpenMemory(16);
    NativeWritePass pass(writer, flags);
    Visit(r, pass);
    return writer.TakeData();
}

} // namespace sample
