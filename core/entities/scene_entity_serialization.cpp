// The stored form of SceneEntity in the six passes.

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/scene_entity_shared.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"

namespace {

// The schema pass and the tolerant read both name fields by these strings, so both sides must keep
// using the same ones. The binary passes depend on the order of the reads and writes instead.
constexpr const char* kComponentsFieldName = "components";
constexpr const char* kComponentTypeIdFieldName = "typeId";
constexpr const char* kComponentFieldName = "component";
constexpr const char* kLayerFieldName = "layer";
constexpr const char* kNameFieldName = "name";
constexpr const char* kTagFieldName = "tag";
constexpr const char* kIsActiveFieldName = "isActive";

// A stored entry: TypeId, file id, path id.
constexpr uint32_t kStoredComponentEntrySize = 12;

// An exactly sized list of count empty entries (capacity equal to the count).
ComponentList MakeExactList(uint32_t count) {
    ComponentList list{CategoryStlAllocator<ComponentEntry>(kMemCategorySceneHierarchy)};
    // Reserving first means the resize fits in storage already there, so the container's growth
    // policy has no say in the capacity.
    list.reserve(count);
    list.resize(count);
    return list;
}

} // namespace

void SceneEntity::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        // The same test guards the component list in every pass. A binary stream carries no mark
        // that the list was left out, so writer and reader must agree: otherwise a reader would
        // take the layer for the entry count.
        if (!pass.SkipsOwnerBackReferences()) {
            pass.BeginField(kComponentsFieldName, kTypeNameVector, &components_, kReferenceFieldFlags);
            pass.BeginArray(kContainerName, &components_, kReferenceFieldFlags);
            pass.BeginField(kElementName, kTypeNamePair, nullptr, 0);
            VisitSchemaLeaf(pass, kComponentTypeIdFieldName, TypeNameIntB(), nullptr, 4);
            // The schema needs the shape of one element, not its values, so a default reference
            // stands for all of them and an empty list is described just like a full one.
            const ObjectRef element;
            VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(), element,
                           kReferenceFieldFlags);
            pass.EndField();
            pass.EndArray();
            pass.EndField();
        }
        VisitSchemaLeaf(pass, kLayerFieldName, kTypeNameIntC, &layer_, 4);
        VisitString(pass, kNameFieldName, name_);
        VisitSchemaLeaf(pass, kTagFieldName, kTypeNameUInt16, &tag_, 2);
        VisitSchemaLeaf(pass, kIsActiveFieldName, kTypeNameBool, &isActive_, 1);
    });
}

// Fills a local list and swaps it in only at the end, so a read that fails halfway leaves
// components_ untouched. Three entries need 3 * 12 = 36 bytes.
template <class Pass> void SceneEntity::ReadComponentsBinary(Pass& pass) {
    uint32_t count = 0;
    // The count is checked against the bytes left before anything is sized by it; on a bad count the
    // reader fails and the list stays as it was.
    if (!pass.ReadArrayCount(count, kStoredComponentEntrySize))
        return;
    ComponentList list = MakeExactList(count);
    for (ComponentEntry& entry : list) {
        // The class id is taken as stored, even if the object turns out to be of another class;
        // CheckConsistency later sets it from the resolved object.
        pass.Read(entry.typeId);
        VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(), entry.component);
    }
    if (pass.Failed())
        return;
    components_.swap(list);
}

// Shared by the native and the swapped read. The order must mirror the NativeWritePass overload:
// components, layer, name, alignment, tag, active flag.
template <class Pass> void SceneEntity::ReadBinary(Pass& pass) {
    if (!pass.SkipsOwnerBackReferences())
        ReadComponentsBinary(pass);
    pass.Read(layer_);
    VisitString(pass, kNameFieldName, name_);
    // The name has a variable length, so the writer aligns after it. Without the same step here,
    // the tag and the flag would be read from the wrong offset.
    pass.Align();
    pass.Read(tag_);
    pass.Read(isActive_);
    // Whatever was cached belongs to the state before the read.
    activeCache_ = kActiveCacheUnknown;
}

void SceneEntity::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    ReadBinary(pass);
}

void SceneEntity::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    ReadBinary(pass);
}

void SceneEntity::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
    if (!pass.SkipsOwnerBackReferences()) {
        // The count goes out as 32 bits ahead of the entries, which is what ReadComponentsBinary
        // expects to find first.
        pass.Write(static_cast<uint32_t>(components_.size()));
        for (const ComponentEntry& entry : components_) {
            pass.Write(entry.typeId);
            VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(),
                           entry.component);
        }
    }
    pass.Write(layer_);
    VisitString(pass, kNameFieldName, name_);
    pass.Align();
    pass.Write(tag_);
    pass.Write(isActive_);
}

void SceneEntity::ReadComponentsTolerant(TolerantReadPass& pass) {
    VisitTolerantField(pass, kComponentsFieldName, kTypeNameVector, &components_, [&] {
        uint32_t count = 0;
        // BeginArray has measured the stored array against the bytes that are there.
        if (!pass.BeginArray(kContainerName, &count))
            return;
        ComponentList list = MakeExactList(count);
        if (count != 0) {
            // One probe of the element's stored layout decides how the whole array is read. On 2
            // the field stays open and the entries are read straight through, one NextElement
            // each; on anything else each entry's fields are matched by name.
            const int probe = pass.BeginField(kElementName, kTypeNamePair, nullptr);
            if (probe == 2) {
                for (ComponentEntry& entry : list) {
                    pass.NextElement();
                    pass.ReadInt32(entry.typeId);
                    VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(),
                                   entry.component);
                }
                pass.EndField();
            } else {
                // A nonzero probe has opened the element field, which must be closed before the
                // entries open their own; a zero probe leaves nothing to close.
                if (probe != 0)
                    pass.EndField();
                for (ComponentEntry& entry : list) {
                    VisitTolerantField(pass, kElementName, kTypeNamePair, &entry, [&] {
                        VisitIntFieldB(pass, kComponentTypeIdFieldName, entry.typeId);
                        VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(),
                                       entry.component);
                    });
                }
            }
        }
        pass.EndArray();
        if (!pass.Failed())
            components_.swap(list);
    });
}

void SceneEntity::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        if (!pass.SkipsOwnerBackReferences())
            ReadComponentsTolerant(pass);
        VisitTolerantScalar32(pass, kLayerFieldName, kTypeNameIntC, layer_);
        VisitString(pass, kNameFieldName, name_);
        ReadTolerantInt16(pass, &tag_, kTagFieldName, kTypeNameUInt16);
        pass.VisitFlag(&isActive_, kIsActiveFieldName, kTypeNameBool, 0);
        activeCache_ = kActiveCacheUnknown;
        // Older entities stored inside assets were always active.
        if (pass.StoredVersionAtMost(3) && IsPersistent())
            isActive_ = 1;
    });
    // Repeated outside the lambda, so the reset does not depend on the class body having been run.
    activeCache_ = kActiveCacheUnknown;
}

void SceneEntity::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
    if (pass.SkipsOwnerBackReferences())
        return;
    pass.BeginField(kReferenceFieldFlags);
    for (ComponentEntry& entry : components_) {
        // The id is read without resolving the reference, so remapping loads nothing. Remap is
        // called even when the pass does not store back; only the assignment depends on that.
        const ObjectId mapped = pass.Remap(entry.component.GetId());
        if (pass.StoresBack())
            entry.component.SetWord(TaggedWord(mapped));
    }
    pass.EndField();
}
