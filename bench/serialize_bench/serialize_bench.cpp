// Native and tolerant reads and native writes of one object holding a 4 MiB float array and of
// 100,000 small objects, against memcpy of the same bytes as the physical limit, measured in the
// same run. The write is timed from an opened buffer; the written bytes are checked against the
// source's, and each read fills a target of its own, poisoned before every run and checked
// against the source before its figure is printed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "services/serialization/serialization.h"

namespace {

// Each run is a fraction of a millisecond: one preemption on a loaded machine would decide a best
// of three, so the best of fifteen.
constexpr int kRuns = 15;

void Leaf(SchemaPass& pass, const char* name, const char* type) {
    pass.BeginField(name, type, nullptr, 0);
    pass.SetLeafByteSize(4);
    pass.EndField();
}

struct BigObject {
    std::vector<float> samples;
    void VisitFields(SchemaPass& pass) {
        pass.BeginField("Base", "BigObject", this, 0);
        pass.BeginField("samples", "vector", &samples, 1);
        pass.BeginArray("Array", nullptr, 1);
        Leaf(pass, "data", "float");
        pass.EndArray();
        pass.EndField();
        pass.EndField();
    }
    void VisitFields(NativeWritePass& pass) {
        pass.Write(static_cast<uint32_t>(samples.size()));
        pass.WriteBlock(samples.data(), static_cast<uint32_t>(samples.size() * 4));
    }
    void VisitFields(NativeReadPass& pass) {
        uint32_t n = 0;
        if (pass.ReadArrayCount(n, 4)) {
            samples.resize(n);
            pass.ReadBlock(samples.data(), n * 4);
        }
    }
    void VisitFields(TolerantReadPass& pass) {
        TolerantConverter c = nullptr;
        if (pass.BeginField("Base", "BigObject", &c) <= 0)
            return;
        if (pass.BeginField("samples", "vector", &c) > 0) {
            uint32_t n = 0;
            if (pass.BeginArray("Array", &n)) {
                samples.resize(n);
                if (n != 0) {
                    const int r = pass.BeginField("data", "float", nullptr);
                    if (r == 2) {
                        pass.ReadElementsInPlace(samples.data(), n, 4);
                    } else {
                        if (r != 0)
                            pass.EndField();
                        for (float& s : samples) {
                            TolerantConverter e = nullptr;
                            if (pass.BeginField("data", "float", &e) != 0) {
                                pass.ReadFloat(s);
                                pass.EndField();
                            }
                        }
                    }
                    if (r == 2)
                        pass.EndField();
                }
                pass.EndArray();
            }
            pass.EndField();
        }
        pass.EndField();
    }
};

struct SmallObject {
    int32_t id = 0;
    float weight = 0;
    int32_t layer = 0;
    float rotation[4] = {0, 0, 0, 1};
    void VisitFields(SchemaPass& pass) {
        pass.BeginField("Base", "SmallObject", this, 0);
        Leaf(pass, "id", "int");
        Leaf(pass, "weight", "float");
        Leaf(pass, "layer", "int");
        pass.BeginField("rotation", "Quaternion", nullptr, 0);
        pass.AddNodeFlags(kTypeNodeVector);
        for (const char* n : {"x", "y", "z", "w"})
            Leaf(pass, n, "float");
        pass.EndField();
        pass.EndField();
    }
    template <class Pass> void Binary(Pass& pass) {
        pass.Transfer(id);
        pass.Transfer(weight);
        pass.Transfer(layer);
        for (float& f : rotation)
            pass.Transfer(f);
    }
    void VisitFields(NativeWritePass& pass) { Binary(pass); }
    void VisitFields(NativeReadPass& pass) { Binary(pass); }
    void VisitFields(TolerantReadPass& pass) {
        TolerantConverter c = nullptr;
        if (pass.BeginField("Base", "SmallObject", &c) <= 0)
            return;
        if (pass.BeginField("id", "int", &c) > 0) {
            pass.ReadInt32(id);
            pass.EndField();
        }
        if (pass.BeginField("weight", "float", &c) > 0) {
            pass.ReadFloat(weight);
            pass.EndField();
        }
        if (pass.BeginField("layer", "int", &c) > 0) {
            pass.ReadInt32(layer);
            pass.EndField();
        }
        if (pass.BeginField("rotation", "Quaternion", &c) > 0) {
            pass.VisitQuaternion(rotation, "float");
            pass.EndField();
        }
        pass.EndField();
    }
};

// The bytes the native write must give: each value as it lies in memory, in visiting order.
class ByteImage {
public:
    template <class T> void Append(const T& value) { Append(&value, sizeof(T)); }
    void Append(const void* data, size_t n) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + n);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// A value no field of the source objects holds, so that a read which leaves a field alone fails
// its check.
constexpr float kPoison = -1.0f;

SmallObject PoisonedSmallObject() {
    SmallObject o;
    o.id = -1;
    o.weight = kPoison;
    o.layer = -1;
    for (float& f : o.rotation)
        f = kPoison;
    return o;
}

bool SameFields(const SmallObject& a, const SmallObject& b) {
    return a.id == b.id && a.weight == b.weight && a.layer == b.layer &&
           std::memcmp(a.rotation, b.rotation, sizeof(a.rotation)) == 0;
}

bool SameObjects(const std::vector<SmallObject>& a, const std::vector<SmallObject>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SameFields(a[i], b[i]))
            return false;
    }
    return true;
}

// memcpy of the written bytes, the physical limit every figure is set against. Its destination is
// poisoned before every run as the reads' targets are, so that both start from the same caches.
double MemcpySeconds(const char* what, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> copy(data.size());
    const double seconds = BestSeconds(
        kRuns, [&] { std::fill(copy.begin(), copy.end(), uint8_t(0xBF)); },
        [&] { std::memcpy(copy.data(), data.data(), data.size()); });
    RequireCorrect(copy == data, "%s: memcpy did not copy the bytes", what);
    return seconds;
}

struct Figures {
    double bytes;
    double memcpy;
    double write;
    double nativeRead;
    double tolerantRead;
};

void PrintFigure(const char* what, double seconds, const Figures& f) {
    std::printf("  %-28s %9.3f ms  %8.1f MB/s  %5.1f%% of memcpy", what, seconds * 1e3,
                f.bytes / seconds / 1e6, 100.0 * f.memcpy / seconds);
}

// minNativeShare, when not 0, is the native read's target as a share of memcpy's speed.
void PrintFigures(const Figures& f, double minNativeShare) {
    PrintFigure("memcpy (anchor)", f.memcpy, f);
    std::printf("\n");
    PrintFigure("native write", f.write, f);
    std::printf("\n");
    PrintFigure("native read", f.nativeRead, f);
    if (minNativeShare > 0.0) {
        std::printf("  target >= %.0f%%", 100.0 * minNativeShare);
        PrintVerdict(f.memcpy / f.nativeRead >= minNativeShare);
    } else {
        std::printf("\n");
    }
    const double tolerantRatio = f.tolerantRead / f.nativeRead;
    PrintFigure("tolerant read (same layout)", f.tolerantRead, f);
    std::printf("  %.2fx native, target <= 3x", tolerantRatio);
    PrintVerdict(tolerantRatio <= 3.0);
}

// One object holding a 4 MiB float array.
void BenchBigArray() {
    const char* what = "4 MiB float array";
    BigObject big;
    big.samples.resize(1024 * 1024);
    for (size_t i = 0; i < big.samples.size(); ++i)
        big.samples[i] = static_cast<float>(i) * 0.5f;
    TypeTree tree;
    SchemaPass schema(tree, "BigObject");
    big.VisitFields(schema);
    schema.Finish();
    ByteImage image;
    image.Append(static_cast<uint32_t>(big.samples.size()));
    image.Append(big.samples.data(), big.samples.size() * 4);

    Figures f;
    BufferedWriter writer;
    // The buffer is opened (and zero-filled) outside the timer: the figure is the write alone.
    f.write = BestSeconds(
        kRuns, [&] { writer.OpenMemory(4 * 1024 * 1024 + 64); },
        [&] {
            NativeWritePass pass(writer);
            big.VisitFields(pass);
        });
    const std::vector<uint8_t> data = writer.TakeData();
    RequireCorrect(data == image.Bytes(), "%s: the native write did not give the source's bytes", what);
    f.bytes = static_cast<double>(data.size());
    f.memcpy = MemcpySeconds(what, data);

    // Each read fills its own target, poisoned before every run.
    BigObject native;
    native.samples.resize(big.samples.size());
    f.nativeRead = BestSeconds(
        kRuns, [&] { std::fill(native.samples.begin(), native.samples.end(), kPoison); },
        [&] {
            BufferedReader reader;
            reader.OpenMemory(data.data(), static_cast<uint32_t>(data.size()), "big");
            NativeReadPass pass(reader);
            native.VisitFields(pass);
        });
    RequireCorrect(native.samples == big.samples, "%s: the native read did not give the source's values",
                   what);
    // The store reads with the tree kept in the file: a copy of the class's, not the same object.
    const TypeTree stored = tree;
    BigObject tolerant;
    tolerant.samples.resize(big.samples.size());
    f.tolerantRead = BestSeconds(
        kRuns, [&] { std::fill(tolerant.samples.begin(), tolerant.samples.end(), kPoison); },
        [&] {
            TolerantReadPass pass(stored, &tree, data.data(), static_cast<uint32_t>(data.size()), 0, "big");
            tolerant.VisitFields(pass);
        });
    RequireCorrect(tolerant.samples == big.samples, "%s: the tolerant read did not give the source's values",
                   what);
    std::printf("%s (%u bytes)\n", what, static_cast<unsigned>(data.size()));
    PrintFigures(f, 0.5);
}

// 100,000 small objects, each read by its own pass as the store does.
void BenchSmallObjects() {
    const char* what = "100,000 small objects";
    const uint32_t count = 100000;
    std::vector<SmallObject> objects(count);
    ByteImage image;
    for (uint32_t i = 0; i < count; ++i) {
        SmallObject& o = objects[i];
        o.id = static_cast<int32_t>(i);
        o.weight = i * 0.25f;
        o.layer = static_cast<int32_t>(i % 32);
        image.Append(o.id);
        image.Append(o.weight);
        image.Append(o.layer);
        image.Append(o.rotation, sizeof(o.rotation));
    }
    TypeTree tree;
    SchemaPass schema(tree, "SmallObject");
    objects[0].VisitFields(schema);
    schema.Finish();

    Figures f;
    BufferedWriter writer;
    f.write = BestSeconds(
        kRuns, [&] { writer.OpenMemory(count * 28 + 64); },
        [&] {
            for (SmallObject& o : objects) {
                NativeWritePass pass(writer);
                o.VisitFields(pass);
            }
        });
    const std::vector<uint8_t> data = writer.TakeData();
    RequireCorrect(data == image.Bytes(), "%s: the native write did not give the source's bytes", what);
    const uint32_t objectSize = static_cast<uint32_t>(data.size() / count);
    f.bytes = static_cast<double>(data.size());
    f.memcpy = MemcpySeconds(what, data);

    std::vector<SmallObject> native(count);
    f.nativeRead = BestSeconds(
        kRuns, [&] { native.assign(count, PoisonedSmallObject()); },
        [&] {
            for (uint32_t i = 0; i < count; ++i) {
                BufferedReader reader;
                reader.OpenMemory(data.data() + i * objectSize, objectSize, "small");
                NativeReadPass pass(reader);
                native[i].VisitFields(pass);
            }
        });
    RequireCorrect(SameObjects(native, objects), "%s: the native read did not give the source's fields",
                   what);
    const TypeTree stored = tree; // as the file keeps it
    std::vector<SmallObject> tolerant(count);
    f.tolerantRead = BestSeconds(
        kRuns, [&] { tolerant.assign(count, PoisonedSmallObject()); },
        [&] {
            for (uint32_t i = 0; i < count; ++i) {
                TolerantReadPass pass(stored, &tree, data.data() + i * objectSize, objectSize, 0, "small");
                tolerant[i].VisitFields(pass);
            }
        });
    RequireCorrect(SameObjects(tolerant, objects), "%s: the tolerant read did not give the source's fields",
                   what);
    std::printf("%s (%u bytes each)\n", what, static_cast<unsigned>(objectSize));
    PrintFigures(f, 0.0);
}

} // namespace

int main() {
    std::printf("serialize_bench: best of %d runs after a warm-up; every result checked against its source\n",
                kRuns);
    BenchBigArray();
    BenchSmallObjects();
    return 0;
}
