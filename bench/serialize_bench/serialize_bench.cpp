// Native and tolerant reads and native writes of one object holding a 4 MiB float array and of
// 100,000 small objects, against memcpy of the same bytes as the physical limit.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "services/serialization/serialization.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F> double BestSeconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < best)
            best = s;
    }
    return best;
}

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

void Report(const char* what, double seconds, double bytes, double memcpySeconds) {
    std::printf("  %-34s %9.3f ms  %8.1f MB/s  %5.1f%% of memcpy\n", what, seconds * 1e3,
                bytes / seconds / 1e6, 100.0 * memcpySeconds / seconds);
}

} // namespace

int main() {
    const int runs = 15;
    // One object holding a 4 MiB float array.
    {
        BigObject big;
        big.samples.resize(1024 * 1024);
        for (size_t i = 0; i < big.samples.size(); ++i)
            big.samples[i] = static_cast<float>(i) * 0.5f;
        TypeTree tree;
        SchemaPass schema(tree, "BigObject");
        big.VisitFields(schema);
        schema.Finish();
        BufferedWriter writer;
        writer.OpenMemory(4 * 1024 * 1024 + 64);
        std::vector<uint8_t> data;
        const double write = BestSeconds(runs, [&] {
            writer.OpenMemory(4 * 1024 * 1024 + 64);
            NativeWritePass pass(writer);
            big.VisitFields(pass);
        });
        data = writer.TakeData();
        const double bytes = static_cast<double>(data.size());
        std::vector<uint8_t> copy(data.size());
        const double mem = BestSeconds(runs, [&] { std::memcpy(copy.data(), data.data(), data.size()); });
        BigObject target;
        target.samples.resize(big.samples.size());
        const double native = BestSeconds(runs, [&] {
            BufferedReader reader;
            reader.OpenMemory(data.data(), static_cast<uint32_t>(data.size()), "big");
            NativeReadPass pass(reader);
            target.VisitFields(pass);
        });
        // The store reads with the tree kept in the file: a copy of the class's, not the same object.
        const TypeTree stored = tree;
        const double tolerant = BestSeconds(runs, [&] {
            TolerantReadPass pass(stored, &tree, data.data(), static_cast<uint32_t>(data.size()), 0, "big");
            target.VisitFields(pass);
        });
        const bool same = std::memcmp(target.samples.data(), big.samples.data(), big.samples.size() * 4) == 0;
        std::printf("4 MiB float array (%zu bytes)%s\n", data.size(), same ? "" : "  MISMATCH");
        Report("memcpy", mem, bytes, mem);
        Report("native write", write, bytes, mem);
        Report("native read", native, bytes, mem);
        Report("tolerant read (same layout)", tolerant, bytes, mem);
        std::printf("  tolerant / native: %.2fx\n", tolerant / native);
    }
    // 100,000 small objects, each read by its own pass as the store does.
    {
        const uint32_t count = 100000;
        std::vector<SmallObject> objects(count);
        for (uint32_t i = 0; i < count; ++i) {
            objects[i].id = static_cast<int32_t>(i);
            objects[i].weight = i * 0.25f;
            objects[i].layer = static_cast<int32_t>(i % 32);
        }
        TypeTree tree;
        SchemaPass schema(tree, "SmallObject");
        objects[0].VisitFields(schema);
        schema.Finish();
        BufferedWriter writer;
        const double write = BestSeconds(runs, [&] {
            writer.OpenMemory(count * 28 + 64);
            for (SmallObject& o : objects) {
                NativeWritePass pass(writer);
                o.VisitFields(pass);
            }
        });
        std::vector<uint8_t> data = writer.TakeData();
        const uint32_t objectSize = static_cast<uint32_t>(data.size() / count);
        const double bytes = static_cast<double>(data.size());
        std::vector<uint8_t> copy(data.size());
        const double mem = BestSeconds(runs, [&] { std::memcpy(copy.data(), data.data(), data.size()); });
        std::vector<SmallObject> targets(count);
        const double native = BestSeconds(runs, [&] {
            for (uint32_t i = 0; i < count; ++i) {
                BufferedReader reader;
                reader.OpenMemory(data.data() + i * objectSize, objectSize, "small");
                NativeReadPass pass(reader);
                targets[i].VisitFields(pass);
            }
        });
        const TypeTree stored = tree; // as the file keeps it
        const double tolerant = BestSeconds(runs, [&] {
            for (uint32_t i = 0; i < count; ++i) {
                TolerantReadPass pass(stored, &tree, data.data() + i * objectSize, objectSize, 0, "small");
                targets[i].VisitFields(pass);
            }
        });
        bool same = true;
        for (uint32_t i = 0; i < count; ++i)
            same = same && targets[i].id == objects[i].id && targets[i].weight == objects[i].weight &&
                   targets[i].rotation[3] == 1.f;
        std::printf("100,000 small objects (%u bytes each)%s\n", objectSize, same ? "" : "  MISMATCH");
        Report("memcpy", mem, bytes, mem);
        Report("native write", write, bytes, mem);
        Report("native read", native, bytes, mem);
        Report("tolerant read (same layout)", tolerant, bytes, mem);
        std::printf("  tolerant / native: %.2fx\n", tolerant / native);
    }
    return 0;
}
