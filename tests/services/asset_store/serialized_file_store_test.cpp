// The object store over serialized files: writing, loading with a test factory, id mapping,
// forgetting, reloading and refusing damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "services/asset_store/serialized_file_store.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"
#include "tests/support/log_capture.h"

// The store only passes objects around; the tests give it a minimal base class of their own.
class BaseObject {
public:
    // Virtual because objects are deleted through BaseObject pointers, by the factory, the fixture
    // and some tests, and Thing holds a std::string that must be freed with them.
    virtual ~BaseObject() = default;
    ObjectId id = 0;
    TypeId typeId = 0;
};

namespace {

constexpr TypeId kThingType = 77;

// The defaults differ from the values the tests store, so a field that a load skipped shows up as
// -1 or "unset" instead of passing by chance.
struct Thing : BaseObject {
    int32_t value = -1;
    ObjectId other = 0; // typed reference
    std::string label = "unset";
    int postLoads = 0;
};

// Besides making objects, the factory counts what the store asks of it. The read counters reveal
// which pass the store picked: native binary, byte-swapped binary or by name. The four passes that
// touch stored data describe one layout, so a change to the fields of Thing has to be made in the
// schema, read and write visits together.
class ThingFactory : public ObjectFactory {
public:
    // An unknown type gives null and leaves the counter alone, so created counts real objects
    // only.
    BaseObject* CreateObject(TypeId typeId, ObjectId id) override {
        if (typeId != kThingType)
            return nullptr;
        Thing* t = new Thing();
        t->id = id;
        t->typeId = typeId;
        ++created;
        return t;
    }
    // The fixture deletes loaded objects directly, not through here, so destroyed counts only the
    // objects that the store itself throws away.
    void DestroyObject(BaseObject* object) override {
        ++destroyed;
        delete object;
    }
    TypeId GetTypeId(const BaseObject* object) override { return object->typeId; }
    ObjectId GetObjectId(const BaseObject* object) override { return object->id; }
    const char* GetClassName(TypeId typeId) override { return typeId == kThingType ? "Thing" : nullptr; }

    // Describes the fields in the order in which they lie in the file: value, reference, then
    // label as an array of one-byte characters. The element field has no address of its own, hence
    // the null pointer.
    void VisitFields(BaseObject* object, SchemaPass& pass) override {
        Thing& t = static_cast<Thing&>(*object);
        pass.BeginField("Base", "Thing", &t, 0);
        // The version becomes part of the described tree. Changing it in the factory is enough to
        // make a stored tree differ from the current one, though the fields stay the same.
        pass.SetVersion(version);
        pass.BeginField("value", "int", &t.value, 0);
        pass.SetLeafByteSize(4);
        pass.EndField();
        pass.VisitObjectRefTyped("other", "Ref<Thing>", &t.other);
        pass.BeginField("label", "string", &t.label, 0);
        pass.BeginArray("Array", nullptr, 1);
        pass.BeginField("data", "char", nullptr, 0);
        pass.SetLeafByteSize(1);
        pass.EndField();
        pass.EndArray();
        pass.EndField();
        pass.Align();
        pass.EndField();
    }
    // Shared by the native and swapped passes, which differ only in how they fetch the bytes. The
    // value takes bytes 0 to 3, the reference 4 to 11 (file id, then path id), the character count
    // 12 to 15, and the characters follow. The damage tests below rely on these offsets.
    template <class Pass> void ReadBinary(Thing& t, Pass& pass) {
        pass.Read(t.value);
        pass.VisitObjectRefTyped(t.other);
        uint32_t n = 0;
        // The label is resized only if the pass accepts the count, so a damaged count such as
        // 0x7FFFFFFF does not turn into a huge allocation.
        if (pass.ReadArrayCount(n, 1)) {
            t.label.resize(n);
            pass.ReadBlock(&t.label[0], n);
        }
        pass.Align();
    }
    void VisitFields(BaseObject* object, NativeReadPass& pass) override {
        ++nativeReads;
        ReadBinary(static_cast<Thing&>(*object), pass);
    }
    void VisitFields(BaseObject* object, SwappedReadPass& pass) override {
        ++swappedReads;
        ReadBinary(static_cast<Thing&>(*object), pass);
    }
    // Must write the same sequence as ReadBinary reads, including the count in front of the
    // characters and the closing alignment.
    void VisitFields(BaseObject* object, NativeWritePass& pass) override {
        Thing& t = static_cast<Thing&>(*object);
        pass.Write(t.value);
        pass.WriteObjectRef(t.other);
        pass.Write(static_cast<uint32_t>(t.label.size()));
        pass.WriteBlock(t.label.data(), static_cast<uint32_t>(t.label.size()));
        pass.Align();
    }
    // Looks the fields up by name, so a field may be absent from the stored tree. EndField is
    // called only for a field whose BeginField returned more than 0. The label is left out here,
    // which lets a test tell this path from a binary read.
    void VisitFields(BaseObject* object, TolerantReadPass& pass) override {
        ++tolerantReads;
        Thing& t = static_cast<Thing&>(*object);
        TolerantConverter c = nullptr;
        if (pass.BeginField("Base", "Thing", &c) <= 0)
            return;
        c = nullptr;
        if (pass.BeginField("value", "int", &c) > 0) {
            pass.ReadInt32(t.value);
            pass.EndField();
        }
        pass.VisitObjectRefTyped("other", "Ref<Thing>", t.other);
        pass.EndField();
    }
    // The count on the object rises for a first load and for a reload alike; the factory's count
    // rises for reloads only.
    void PostLoad(BaseObject* object, bool reload) override {
        ++static_cast<Thing*>(object)->postLoads;
        reloads += reload ? 1 : 0;
    }

    int created = 0, destroyed = 0, nativeReads = 0, swappedReads = 0, tolerantReads = 0, reloads = 0;
    int32_t version = 1;
};

std::unique_ptr<Thing> MakeThing(ObjectId id, int32_t value, ObjectId other, const char* label) {
    std::unique_ptr<Thing> t(new Thing());
    t->id = id;
    t->typeId = kThingType;
    t->value = value;
    t->other = other;
    t->label = label;
    return t;
}

// Stream buffer iterators take the bytes as they are, without skipping white space. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class StoreTest : public ::testing::Test {
protected:
    // Each test has files of its own: tests may run side by side in one folder.
    std::string Named(const char* suffix) const {
        // The name comes from the running test, so this may be called only while a test is in
        // progress, which includes SetUp and TearDown.
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
    }
    std::string A() const { return Named("_a.lssf"); }
    std::string B() const { return Named("_b.lssf"); }
    std::string Bad() const { return Named("_bad.lssf"); }
    void SetUp() override {
        writer.SetObjectFactory(&factory);
        SetCurrentObjectStore(&writer);
    }
    void TearDown() override {
        // Cleared before the fixture's members go, so that the global does not keep pointing at a
        // destroyed writer or reader.
        SetCurrentObjectStore(nullptr);
        // A test need not have written all three files; the result of remove is ignored for that
        // reason.
        for (const std::string& p : {A(), B(), Bad()})
            std::remove(p.c_str());
    }
    // Writes store_b.lssf (one object) and store_a.lssf (three objects referring to each other and
    // to the object of store_b) from live objects with run-time ids.
    void WriteFiles(bool otherByteOrder = false) {
        // File B goes first: the second object of A refers to -2, and a reference to an object
        // that has no file yet would be stored as null. Run-time objects have negative ids here.
        b1 = MakeThing(-2, 100, 0, "in b");
        ASSERT_TRUE(writer.WriteFile(B().c_str(), {b1.get()}, otherByteOrder));
        a1 = MakeThing(-4, 1, -6, "first");
        a2 = MakeThing(-6, 2, -2, "second"); // refers into store_b
        a3 = MakeThing(-8, 3, -8, "third");  // refers to itself
        // The place in this list decides the path id: the tests find these objects under 1, 2 and
        // 3.
        ASSERT_TRUE(writer.WriteFile(A().c_str(), {a1.get(), a2.get(), a3.get()}, otherByteOrder));
    }
    // A fresh store that has only the file, as after a restart.
    void OpenFresh() {
        // The new store knows nothing of the writer's run-time ids, so what it returns has to come
        // from the files. The factory is shared, and its counters therefore run on across stores.
        reader.reset(new SerializedFileStore());
        reader->SetObjectFactory(&factory);
        SetCurrentObjectStore(reader.get());
    }
    // The fixture owns what Get returned. A test that deletes these objects itself must also clear
    // the list, or they would be deleted twice here.
    ~StoreTest() override {
        for (BaseObject* o : loaded)
            delete o;
    }
    // Asks the current store and notes the object for deletion. Repeated requests return the same
    // pointer, so it is searched for first and listed once; null is not listed.
    Thing* Get(ObjectId id) {
        BaseObject* o = AssetStore().GetObjectById(id);
        if (o != nullptr && std::find(loaded.begin(), loaded.end(), o) == loaded.end())
            loaded.push_back(o);
        return static_cast<Thing*>(o);
    }

    ThingFactory factory;
    SerializedFileStore writer;
    std::unique_ptr<SerializedFileStore> reader;
    std::unique_ptr<Thing> a1, a2, a3, b1;
    std::vector<BaseObject*> loaded;
};

TEST_F(StoreTest, FileOfSeveralObjectsReadsBackWithReferencesAcrossFiles) {
    for (bool other : {false, true}) {
        SCOPED_TRACE(other ? "other byte order" : "native byte order");
        // In the second round the reader of the first is still current, so the writer has to be
        // put back before files are written.
        SetCurrentObjectStore(&writer);
        WriteFiles(other);
        OpenFresh();
        const int32_t fileA = reader->OpenFile(A().c_str());
        ASSERT_NE(0, fileA);
        const ObjectId first = reader->IdForStoredObject(fileA, 1);
        const ObjectId second = reader->IdForStoredObject(fileA, 2);
        const ObjectId third = reader->IdForStoredObject(fileA, 3);
        EXPECT_GT(first, 0);
        // Ids that the store gives to objects of files are positive and even, unlike the negative
        // ids of the live objects that were written.
        EXPECT_EQ(0, first & 1);
        Thing* t1 = Get(first);
        ASSERT_NE(nullptr, t1);
        EXPECT_EQ(first, t1->id);
        EXPECT_EQ(1, t1->value);
        EXPECT_EQ("first", t1->label);
        EXPECT_EQ(second, t1->other);
        EXPECT_EQ(1, t1->postLoads);
        Thing* t3 = Get(third);
        ASSERT_NE(nullptr, t3);
        EXPECT_EQ(third, t3->other);
        // The reference into the other file names an object of that file, loadable on demand.
        Thing* t2 = Get(second);
        ASSERT_NE(nullptr, t2);
        // Only file A was opened by the test; the store has to find file B through the reference
        // stored in A.
        Thing* inB = Get(t2->other);
        ASSERT_NE(nullptr, inB);
        EXPECT_EQ(100, inB->value);
        EXPECT_EQ("in b", inB->label);
        // The same id is answered again without a new load.
        const int created = factory.created;
        EXPECT_EQ(t1, Get(first));
        EXPECT_EQ(created, factory.created);
        // Three objects of A and one of B make four swapped reads. A file in native order must
        // cause none.
        EXPECT_EQ(other ? 4 : 0, factory.swappedReads);
        for (BaseObject* o : loaded)
            delete o;
        loaded.clear();
        // Assigned in place, so the pointers that the stores hold stay valid while the counters
        // return to zero for the next round.
        factory = ThingFactory();
    }
}

TEST_F(StoreTest, StoredReferencesAndIdsMapBothWays) {
    WriteFiles();
    OpenFresh();
    const int32_t fileA = reader->OpenFile(A().c_str());
    ASSERT_NE(0, fileA);
    const ObjectId second = reader->IdForStoredObject(fileA, 2);
    StoredReference ref{0, 0};
    AssetStore().IdToStoredReference(second, &ref);
    EXPECT_EQ(fileA, ref.fileId);
    EXPECT_EQ(2, ref.pathId);
    ObjectId id = 0;
    AssetStore().StoredReferenceToId(&ref, &id);
    EXPECT_EQ(second, id);
    // Null and unknown references map to 0, and 0 to the null pair.
    const StoredReference null{0, 0}, unknown{99, 5};
    // The id still holds the second object's id from above, so reading 0 afterwards shows that the
    // call really writes its result.
    AssetStore().StoredReferenceToId(&null, &id);
    EXPECT_EQ(0, id);
    AssetStore().StoredReferenceToId(&unknown, &id);
    EXPECT_EQ(0, id);
    AssetStore().IdToStoredReference(0, &ref);
    EXPECT_EQ(0, ref.fileId);
    EXPECT_EQ(0, ref.pathId);
}

TEST_F(StoreTest, ForgetReloadAndLoadableFollowTheFlag) {
    WriteFiles();
    OpenFresh();
    const int32_t fileA = reader->OpenFile(A().c_str());
    const ObjectId first = reader->IdForStoredObject(fileA, 1);
    Thing* t1 = Get(first);
    ASSERT_NE(nullptr, t1);
    t1->value = 555;
    t1->label = "edited";
    // Reloading fills the same object again from the file, so the edits are overwritten and the
    // pointer stays good.
    EXPECT_TRUE(AssetStore().ReloadObject(t1));
    EXPECT_EQ(1, t1->value);
    EXPECT_EQ("first", t1->label);
    EXPECT_EQ(1, factory.reloads);

    // Flag 0: the object is gone but may be loaded again, as a new object with the same id.
    AssetStore().ForgetObject(first, 0);
    EXPECT_TRUE(AssetStore().IsLoadable(first));
    Thing* again = Get(first);
    ASSERT_NE(nullptr, again);
    // Forgetting does not free the first object; it stays in the fixture's list. Its memory is
    // still taken, so the new object cannot have the same address by chance.
    EXPECT_NE(t1, again);
    EXPECT_EQ(first, again->id);
    // Flag 1: a deleted persistent object is no longer supplied.
    AssetStore().ForgetObject(first, 1);
    EXPECT_FALSE(AssetStore().IsLoadable(first));
    EXPECT_EQ(nullptr, AssetStore().GetObjectById(first));
    // An id that the store has not given out is not loadable either.
    EXPECT_FALSE(AssetStore().IsLoadable(424242));
}

TEST_F(StoreTest, ChangedClassLayoutIsReadByNameAndIdenticalLayoutBinary) {
    WriteFiles();
    OpenFresh();
    // Set after WriteFiles, which stored version 1, and before the first load, where the two trees
    // are compared.
    factory.version = 2; // the class moved on: its stored tree is no longer identical
    const int32_t fileA = reader->OpenFile(A().c_str());
    Thing* t1 = Get(reader->IdForStoredObject(fileA, 1));
    ASSERT_NE(nullptr, t1);
    EXPECT_EQ(1, factory.tolerantReads);
    EXPECT_EQ(0, factory.nativeReads);
    EXPECT_EQ(1, t1->value);
    EXPECT_EQ(reader->IdForStoredObject(fileA, 2), t1->other);
    EXPECT_EQ("unset", t1->label); // the tolerant visit of this class skips the label
}

struct Damage {
    const char* what;
    // Changes a copy of the good file in place.
    std::function<void(std::vector<uint8_t>&)> apply;
    bool fileRefused; // else the file opens and the object is refused
};

// Copies the bytes because an offset need not be aligned for a uint32_t. The word is read in
// native byte order, so this suits only files written in that order.
uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
void SetWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t v) {
    std::memcpy(bytes.data() + offset, &v, 4);
}

TEST_F(StoreTest, DamagedFilesAreRefusedWithOneReport) {
    WriteFiles();
    const std::vector<uint8_t> good = ReadAll(A().c_str());
    ASSERT_GT(good.size(), sizeof(SerializedFileHeader));
    // Header word 24 is the offset of the object table, and words 40 and 44 are the offset and
    // size of the data section. The table starts with a 4-byte count, followed by entries of 20
    // bytes that hold the path id at 0, the data offset at 8 and the size at 12.
    const uint32_t objects = Word(good, 24);
    const uint32_t dataSize = Word(good, 44);
    // Damage to the structure must stop the file from opening; damage inside one object must cost
    // only that object. A size of 6, for example, covers the 4-byte value but just 2 of the
    // reference's 8 bytes, which comes to light when the object is read.
    const std::vector<Damage> cases = {
        {"shorter than a header", [](std::vector<uint8_t>& b) { b.resize(20); }, true},
        {"cut in the middle", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, true},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }, true},
        {"unknown byte-order mark", [](std::vector<uint8_t>& b) { SetWord(b, 8, 0x11223344); }, true},
        {"section offset wrapping past 2^32",
         [](std::vector<uint8_t>& b) {
             // Offset 0xFFFFFFF0 plus size 0x20 is 0x10 in 32 bits, which would look as if it lay
             // inside the file if the sum were not checked for wrapping.
             SetWord(b, 24, 0xFFFFFFF0u);
             SetWord(b, 28, 0x20);
         },
         true},
        {"huge object count", [&](std::vector<uint8_t>& b) { SetWord(b, objects, 0x0FFFFFFF); }, true},
        {"object data outside the data section",
         [&](std::vector<uint8_t>& b) { SetWord(b, objects + 4 + 8, dataSize - 2); }, true},
        {"repeated path id", [&](std::vector<uint8_t>& b) { SetWord(b, objects + 4 + 20, 1); }, true},
        {"object size too small for its fields",
         [&](std::vector<uint8_t>& b) { SetWord(b, objects + 4 + 12, 6); }, false},
        {"string count beyond the object",
         [&](std::vector<uint8_t>& b) {
             // Start of the data section, plus the first object's offset in it, plus 12 for the
             // value and the reference, gives the place of the label's count.
             SetWord(b, Word(b, 40) + Word(b, objects + 4 + 8) + 12, 0x7FFFFFFF);
         },
         false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        WriteAll(Bad().c_str(), bytes);
        OpenFresh();
        // Made anew for each case, so the counts below cover this one file.
        LogCapture capture;
        const int32_t file = reader->OpenFile(Bad().c_str());
        if (d.fileRefused) {
            EXPECT_EQ(0, file);
            EXPECT_EQ(1u, capture.Count());
            EXPECT_EQ(1u, capture.CountContaining(Bad()));
            continue;
        }
        ASSERT_NE(0, file);
        const int destroyed = factory.destroyed;
        EXPECT_EQ(nullptr, Get(reader->IdForStoredObject(file, 1)));
        EXPECT_EQ(1u, capture.Count());
        EXPECT_EQ(1u, capture.CountContaining(Bad() + " (path id 1)"));
        // The half-read object must go back through the factory. Get returned null, so the fixture
        // has no pointer with which to delete it.
        EXPECT_EQ(destroyed + 1, factory.destroyed);
        // Its neighbours still load.
        EXPECT_NE(nullptr, Get(reader->IdForStoredObject(file, 2)));
    }
}

TEST_F(StoreTest, ReferenceToAnObjectOfNoFileIsStoredAsNullWithAWarning) {
    // No object with id -22 is written, so the store has no file and path id to put in place of
    // this reference.
    std::unique_ptr<Thing> lone = MakeThing(-20, 5, -22, "dangling");
    LogCapture capture;
    ASSERT_TRUE(writer.WriteFile(A().c_str(), {lone.get()}));
    EXPECT_EQ(1u,
              capture.CountAt(capture.Entries().empty() ? 0 : capture.Entries()[0].line, kLogModeWarning));
    OpenFresh();
    const int32_t file = reader->OpenFile(A().c_str());
    Thing* t = Get(reader->IdForStoredObject(file, 1));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->other);
}

TEST_F(StoreTest, ReferencesToPathIdsTheFileLacksReadAsNullWithOneReportPerPathId) {
    std::unique_ptr<Thing> t1 = MakeThing(-30, 1, -32, "one");
    std::unique_ptr<Thing> t2 = MakeThing(-32, 2, -32, "two");
    std::unique_ptr<Thing> t3 = MakeThing(-34, 3, -30, "three");
    ASSERT_TRUE(writer.WriteFile(A().c_str(), {t1.get(), t2.get(), t3.get()}));
    // Every reference is made to name a path id the file lacks: 9 twice, then 7.
    std::vector<uint8_t> bytes = ReadAll(A().c_str());
    const uint32_t objects = Word(bytes, 24);
    const uint32_t data = Word(bytes, 40);
    const int32_t missing[3] = {9, 9, 7};
    for (uint32_t k = 0; k < 3; ++k) {
        // Entry k starts at objects + 4 + 20 * k and has its data offset at 8; the last 4 steps
        // over the value. For k = 2 the data offset is read at objects + 52.
        const uint32_t reference = data + Word(bytes, objects + 4 + 20 * k + 8) + 4;
        ASSERT_EQ(0u, Word(bytes, reference)); // file id 0: this file
        SetWord(bytes, reference + 4, static_cast<uint32_t>(missing[k]));
    }
    WriteAll(A().c_str(), bytes);
    // The stored version is 1, so the first round reads binary and the second by name. Both must
    // treat missing path ids alike, and each uses a new store that has reported nothing yet.
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version == 1 ? "binary read" : "read by name");
        OpenFresh();
        factory.version = version;
        const int32_t file = reader->OpenFile(A().c_str());
        ASSERT_NE(0, file);
        LogCapture capture;
        struct Step {
            int32_t pathId;
            // Running total, not the reports of this step: objects 1 and 2 share path id 9 and
            // give one report, and object 3 adds a second one for path id 7.
            size_t reportsAfter;
        };
        for (const Step& step : {Step{1, 1}, Step{2, 1}, Step{3, 2}}) {
            Thing* t = Get(reader->IdForStoredObject(file, step.pathId));
            ASSERT_NE(nullptr, t) << step.pathId;
            // A path id the file lacks still gets an id of its own; it turns into null only when
            // that id is looked up.
            EXPECT_NE(0, t->other);
            EXPECT_EQ(nullptr, Get(t->other)) << step.pathId;
            EXPECT_EQ(step.reportsAfter, capture.Count()) << step.pathId;
        }
        // The comma ends the number, so "path id 9," does not match a report about 90 or 91.
        for (const char* pathId : {"path id 9,", "path id 7,"}) {
            EXPECT_EQ(1u, capture.CountContaining(pathId)) << pathId;
        }
        for (const CapturedLog& e : capture.Entries()) {
            EXPECT_EQ(kLogModeError, e.mode);
            EXPECT_NE(std::string::npos, e.text.find(A())) << e.text;
        }
        // Reading the object again finds the same missing path id: no new report.
        EXPECT_TRUE(AssetStore().ReloadObject(Get(reader->IdForStoredObject(file, 1))));
        EXPECT_EQ(2u, capture.Count());
        for (BaseObject* o : loaded)
            delete o;
        loaded.clear();
    }
}

} // namespace
