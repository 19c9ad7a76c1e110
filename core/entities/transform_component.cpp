/*
 * Keeps a local position, rotation and scale together with a place in a tree, where a link is held
 * twice: as the child's parent_ and as an entry in the parent's children_. SetParent changes both
 * sides, while the destructor and CheckConsistency clear or repair links that would be left
 * one-sided. World values are computed on demand by walking up the parents, and changes are
 * announced downwards through NotifyChangedMask. Resolving a reference may load objects that alter
 * children_, so code that resolves goes by index rather than by iterator. The VisitFields
 * overloads handle the stored form.
 */
#include "core/entities/transform_component.h"

#include <cstring>
#include <string>

#include "core/entities/scene_entity.h"
#include "core/math/quaternion.h"
#include "core/objects/object_ref_list.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/log/log_service.h"

LODESTAR_IMPLEMENT_CLASS(TransformComponent, "TransformComponent", kClassConcrete, nullptr, nullptr)

namespace {

constexpr const char* kRotationFieldName = "localRotation";
constexpr const char* kPositionFieldName = "localPosition";
constexpr const char* kScaleFieldName = "localScale";
constexpr const char* kChildrenFieldName = "children";
constexpr const char* kParentFieldName = "parent";
// A stored child reference: file id, path id.
constexpr uint32_t kStoredReferenceSize = 8;

Vector3 Multiply(const Vector3& a, const Vector3& b) {
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}

} // namespace

// The starting values are the identity: no rotation (w is 1), no offset and unit scale, so a new
// transform without a parent maps a point to itself.
TransformComponent::TransformComponent(MemCategory category, int32_t creationMode)
    : EntityComponent(category, creationMode), localRotation_{0.0f, 0.0f, 0.0f, 1.0f},
      localPosition_(0.0f, 0.0f, 0.0f), localScale_(1.0f, 1.0f, 1.0f),
      children_(CategoryStlAllocator<ObjectRef>(kMemCategorySceneHierarchy)), changedMask_(0) {}

TransformComponent::~TransformComponent() {
    // Only resolved links are followed: an unresolved one would load objects during destruction.
    // A link to an object of another class is not followed either.
    if (parent_.IsResolved()) {
        if (TransformComponent* parent = GetParent())
            parent->RemoveChild(this);
    }
    for (ObjectRef& child : children_) {
        if (!child.IsResolved())
            continue;
        if (auto* transform = child.GetAs<TransformComponent>()) {
            // The child's link is cleared only if it holds this very address. A leftover entry for
            // a child that has since moved elsewhere must not cut that child from its present
            // parent.
            if (transform->parent_.Word() == reinterpret_cast<uintptr_t>(this))
                transform->parent_.Set(nullptr);
        }
    }
}

namespace {

void ReportHierarchyRepair(const TransformComponent* transform, int line, const std::string& text) {
    LogMessageForObject(text.c_str(), 0, kSceneEntitySourceName, line, kLogModeError, transform->GetId());
}

// True when the parent chain above `start` comes back to a transform already on it.
bool ParentChainLoops(const TransformComponent* start) {
    // Two walkers climb the chain, one by single steps and one by double steps. If the chain ends,
    // the fast one reaches null; if it loops, they meet. With A under B and B under A, starting at
    // A, they stand at B and A after one round and both at A after the second. A loop further up
    // that does not include start is found too.
    const TransformComponent* slow = start;
    const TransformComponent* fast = start;
    while (fast != nullptr) {
        fast = fast->GetParent();
        if (fast == nullptr)
            return false;
        fast = fast->GetParent();
        // This cannot meet null, because the fast walker has already passed through here.
        slow = slow->GetParent();
        if (fast != nullptr && fast == slow)
            return true;
    }
    return false;
}

} // namespace

void TransformComponent::CheckConsistency() {
    EntityComponent::CheckConsistency();

    // Both forms are needed: an object that is there but gives a null transform is of the wrong
    // class, whereas a reference that yields no object at all takes neither branch below.
    BaseObject* parentObject = parent_.Get();
    TransformComponent* parent = parent_.GetAs<TransformComponent>();
    // The order matters: the loop test runs only once the parent is known to be another transform.
    if (parentObject != nullptr && (parent == nullptr || parent == this || ParentChainLoops(this))) {
        ReportHierarchyRepair(
            this, kTransformLineParentDropped,
            FormatToString("Transform of '%s' names a parent that is no transform or closes a "
                           "loop; the parent is dropped",
                           GetName()));
        // A transform that names itself needs no call here, since the loop over children_ below
        // drops an entry naming this one.
        if (parent != nullptr && parent != this)
            parent->RemoveChild(this);
        parent_.Set(nullptr);
        parent = nullptr;
    }
    if (parent != nullptr) {
        bool listed = false;
        for (int32_t i = 0; !listed && i < parent->GetChildCount(); ++i)
            listed = parent->GetChild(i) == this;
        if (!listed) {
            ReportHierarchyRepair(
                this, kTransformLineChildListed,
                FormatToString("Transform of '%s' is not listed by its parent; it is added", GetName()));
            // The entry is added directly because parent_ is already right: SetParent would see
            // the same parent and return without touching the list.
            parent->children_.push_back(ObjectRef(this));
        }
    }

    // Resolving a child or its parent may load objects whose repair changes this list, so each
    // decision is applied to the entry where it is afterwards.
    for (uint32_t i = 0; i < children_.size();) {
        BaseObject* object = ResolveListEntry(children_, i);
        auto* child = ObjectAs<TransformComponent>(object);
        // An entry stays only if the child agrees, that is, names this transform as its parent.
        // Reading the child's parent may load objects, which is why the entry is searched for
        // again afterwards.
        bool keep = child != nullptr && child != this && child->parent_.GetAs<TransformComponent>() == this;
        const uintptr_t word = reinterpret_cast<uintptr_t>(object);
        const uint32_t at = static_cast<uint32_t>(FindListEntryByWord(children_, word, i));
        // The entry went away meanwhile. The index is not advanced, as another entry may now stand
        // there.
        if (at >= children_.size())
            continue;
        // Of repeated entries the first one stays: in the list A, B, A the third finds its word at
        // index 0 and is removed, leaving A, B.
        for (uint32_t k = 0; keep && k < at; ++k)
            keep = children_[k].Word() != word;
        if (keep) {
            i = at + 1;
            continue;
        }
        ReportHierarchyRepair(
            this, kTransformLineChildDropped,
            FormatToString("Transform of '%s' lists a child that is no transform, repeats or "
                           "names another parent; the entry is removed",
                           GetName()));
        children_.erase(children_.begin() + at);
        i = at;
    }
}

void TransformComponent::SetLocalScale(const Vector3& scale) {
    localScale_ = scale;
    NotifyChanged();
}

TransformComponent* TransformComponent::GetChild(int32_t index) const {
    // Tested before the cast, since -1 would turn into 4294967295. An entry that is no transform
    // also gives null, so callers must check the result.
    if (index < 0)
        return nullptr;
    // Resolving the child may load objects that add to this list.
    return ObjectAs<TransformComponent>(ResolveListEntry(children_, static_cast<uint32_t>(index)));
}

// Takes the first matching entry out of this list only; the child's own parent_ is left for the
// caller to change. The child must not be null, as its id is read.
void TransformComponent::RemoveChild(const TransformComponent* child) {
    // Compared without resolving, so that removing a child never loads the others.
    const uintptr_t word = reinterpret_cast<uintptr_t>(child);
    const ObjectId id = child->GetId();
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        // A resolved entry holds the object's address and an unresolved one its id, so both forms
        // are compared. Id 0 is left out because it names no particular object and would match an
        // empty entry.
        if (it->Word() == word || (!it->IsResolved() && id != 0 && it->GetId() == id)) {
            children_.erase(it);
            return;
        }
    }
}

bool TransformComponent::SetParent(TransformComponent* parent) {
    // IsDescendantOf counts a transform as its own descendant, so making it its own parent is
    // refused here as well. With C under B and B under A, A cannot go under C.
    if (parent != nullptr && parent->IsDescendantOf(this))
        return false; // would close a loop
    TransformComponent* old = GetParent();
    // Nothing changes, so nothing is announced, and the answer is still true: false means only
    // that the move was refused.
    if (old == parent)
        return true;
    if (old != nullptr)
        old->RemoveChild(this);
    parent_.Set(parent);
    if (parent != nullptr)
        parent->children_.push_back(ObjectRef(this));
    // The local values are kept, so the world values may differ under the new parent. Both sides
    // of the link are in place before anyone is told.
    NotifyChangedMask(kTransformChangedAll | kTransformChangedByParent);
    if (SceneEntity* entity = GetEntity())
        entity->RefreshActivation();
    return true;
}

TransformComponent* TransformComponent::FindChildByName(const char* name) const {
    if (name == nullptr)
        return nullptr;
    // Looks at direct children only and returns the first match in list order. A child without an
    // entity has no name to compare and is passed over.
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TransformComponent* child = GetChild(i);
        SceneEntity* entity = child != nullptr ? child->GetEntity() : nullptr;
        if (entity != nullptr && std::strcmp(entity->GetName(), name) == 0)
            return child;
    }
    return nullptr;
}

// Walks down one name per step: for "a/b" it finds the child "a", skips the slash and looks for
// "b" below it. An empty path gives this transform, and "a/" gives the same as "a". A leading or
// doubled slash produces an empty part, which is looked up as an empty name.
TransformComponent* TransformComponent::FindChildByPath(const char* path) const {
    const TransformComponent* current = this;
    if (path == nullptr)
        return nullptr;
    CoreString part;
    const char* p = path;
    while (current != nullptr && *p != '\0') {
        const char* end = std::strchr(p, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        part.assign(p, length);
        current = current->FindChildByName(part.c_str());
        p += length;
        if (*p == '/')
            ++p;
    }
    return const_cast<TransformComponent*>(current);
}

bool TransformComponent::IsDescendantOf(const TransformComponent* ancestor) const {
    if (ancestor == nullptr)
        return false;
    // The walk starts at this transform, so it counts as its own descendant, which SetParent
    // relies on. It ends at the root or at the ancestor, so the chain must be free of loops.
    for (const TransformComponent* t = this; t != nullptr; t = t->GetParent()) {
        if (t == ancestor)
            return true;
    }
    return false;
}

Vector3 TransformComponent::GetWorldPosition() const {
    Vector3 position = localPosition_;
    // Each parent applies its scale, then its rotation, then its offset. A local (1, 0, 0) under
    // an unrotated parent at (5, 0, 0) with scale 2 becomes (2, 0, 0) and then (7, 0, 0).
    for (const TransformComponent* p = GetParent(); p != nullptr; p = p->GetParent())
        position =
            QuaternionRotate(p->localRotation_.Get(), Multiply(p->localScale_, position)) + p->localPosition_;
    return position;
}

Float4 TransformComponent::GetWorldRotation() const {
    Float4 rotation = localRotation_.Get();
    // The parent's rotation goes on the left, so the child's own is applied first.
    for (const TransformComponent* p = GetParent(); p != nullptr; p = p->GetParent())
        rotation = QuaternionMultiply(p->localRotation_.Get(), rotation);
    return rotation;
}

Vector3 TransformComponent::GetLossyScale() const {
    Vector3 scale = localScale_;
    // Scales are multiplied axis by axis and rotations are ignored, so the result is exact only
    // while the axes line up. For a child turned 90 degrees about z under a parent scaled (2, 1,
    // 1), this gives (2, 1, 1), although the matrix stretches the child's y axis.
    for (const TransformComponent* p = GetParent(); p != nullptr; p = p->GetParent())
        scale = Multiply(p->localScale_, scale);
    return scale;
}

Matrix4x4f TransformComponent::GetLocalToWorldMatrix() const {
    Matrix4x4f m = Matrix4x4f::FromTRS(localPosition_, localRotation_.Get(), localScale_);
    // Parents multiply from the left, so a point passes through the local transform first and the
    // root last.
    for (const TransformComponent* p = GetParent(); p != nullptr; p = p->GetParent())
        m = MatrixMultiply(Matrix4x4f::FromTRS(p->localPosition_, p->localRotation_.Get(), p->localScale_),
                           m);
    return m;
}

Matrix4x4f TransformComponent::GetWorldToLocalMatrix() const {
    Matrix4x4f m = Matrix4x4f::InverseFromTRS(localPosition_, localRotation_.Get(), localScale_);
    // The inverse of a product reverses its order, so the parents' inverses go on the right here,
    // and a world point meets the root's inverse first.
    for (const TransformComponent* p = GetParent(); p != nullptr; p = p->GetParent())
        m = MatrixMultiply(
            m, Matrix4x4f::InverseFromTRS(p->localPosition_, p->localRotation_.Get(), p->localScale_));
    return m;
}

Vector3 TransformComponent::TransformDirection(const Vector3& direction) const {
    // Only rotation is applied; unlike TransformPoint, scale and position play no part.
    return QuaternionRotate(GetWorldRotation(), direction);
}

Vector3 TransformComponent::TransformPoint(const Vector3& point) const {
    return GetLocalToWorldMatrix().MultiplyPoint(point);
}

void TransformComponent::SetWorldPositionAndRotation(const Vector3& position, const Float4& rotation) {
    if (TransformComponent* parent = GetParent()) {
        // Undoes the whole parent chain: under an unrotated parent at (5, 0, 0) with scale 2, the
        // world position (7, 0, 0) is stored as (1, 0, 0). The local scale is not changed.
        localPosition_ = parent->GetWorldToLocalMatrix().MultiplyPoint(position);
        // The world rotation is parent times local, so the local one is the parent's inverse times
        // the world one. For a unit quaternion the conjugate is that inverse.
        localRotation_.Set(QuaternionNormalizeSafe(
            QuaternionMultiply(QuaternionConjugate(parent->GetWorldRotation()), rotation)));
    } else {
        localPosition_ = position;
        localRotation_.Set(rotation);
    }
    NotifyChangedMask(kTransformChangedPosition | kTransformChangedRotation);
}

void TransformComponent::NotifyChangedMask(uint32_t mask) {
    // Bits are only added here, so several changes pile up in the mask.
    changedMask_ |= mask;
    // Descendants get the same bits plus the one saying the change came from above, since their
    // world values depend on this transform. The recursion relies on the tree having no loops.
    const uint32_t inherited = mask | kTransformChangedByParent;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        if (TransformComponent* child = GetChild(i))
            child->NotifyChangedMask(inherited);
    }
}

// ---------------------------------------------------------------------------------------------
// Serialized form.

void TransformComponent::VisitFields(SchemaPass& pass) {
    EntityComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.BeginField(kRotationFieldName, kTypeNameFloat4, &localRotation_, 0);
        VisitFloat4Components(pass, localRotation_.x, localRotation_.y, localRotation_.z, localRotation_.w);
        pass.EndField();
        pass.BeginField(kPositionFieldName, kTypeNameVector3, &localPosition_, 0);
        VisitVector3(pass, localPosition_);
        pass.EndField();
        pass.BeginField(kScaleFieldName, kTypeNameVector3, &localScale_, 0);
        VisitVector3(pass, localScale_);
        pass.EndField();
        pass.BeginField(kChildrenFieldName, kTypeNameVector, &children_, 0);
        pass.BeginArray(kContainerName, &children_, 0);
        const ObjectRef element;
        VisitObjectRef(pass, kElementName, ReferenceTypeNameOf<TransformComponent>(), element);
        pass.EndArray();
        pass.EndField();
        VisitObjectRef(pass, kParentFieldName, ReferenceTypeNameOf<TransformComponent>(), parent_);
    });
}

// Reads by position, so the order must match the NativeWritePass overload: rotation, position,
// scale, children, parent. The links are taken as stored; making both sides agree is left to
// CheckConsistency.
template <class Pass> void TransformComponent::ReadBinary(Pass& pass) {
    // The stored rotation is reached through Get and Set, so it is read into a plain Float4 and
    // put back.
    Float4 rotation = localRotation_.Get();
    VisitFloat4(pass, rotation);
    localRotation_.Set(rotation);
    VisitVector3(pass, localPosition_);
    VisitVector3(pass, localScale_);
    uint32_t count = 0;
    // At 8 bytes a reference, three children need 24 bytes.
    if (pass.ReadArrayCount(count, kStoredReferenceSize)) {
        TransformChildList children(count, ObjectRef(),
                                    CategoryStlAllocator<ObjectRef>(kMemCategorySceneHierarchy));
        for (ObjectRef& child : children)
            VisitObjectRef(pass, kElementName, ReferenceTypeNameOf<TransformComponent>(), child);
        // The children are read into a list of their own, so a failed read keeps the old one.
        if (!pass.Failed())
            children_.swap(children);
    }
    VisitObjectRef(pass, kParentFieldName, ReferenceTypeNameOf<TransformComponent>(), parent_);
}

void TransformComponent::VisitFields(NativeReadPass& pass) {
    EntityComponent::VisitFields(pass);
    ReadBinary(pass);
}

void TransformComponent::VisitFields(SwappedReadPass& pass) {
    EntityComponent::VisitFields(pass);
    ReadBinary(pass);
}

void TransformComponent::VisitFields(NativeWritePass& pass) {
    EntityComponent::VisitFields(pass);
    VisitFloat4(pass, localRotation_.Get());
    VisitVector3(pass, localPosition_);
    VisitVector3(pass, localScale_);
    pass.Write(static_cast<uint32_t>(children_.size()));
    for (const ObjectRef& child : children_)
        VisitObjectRef(pass, kElementName, ReferenceTypeNameOf<TransformComponent>(), child);
    VisitObjectRef(pass, kParentFieldName, ReferenceTypeNameOf<TransformComponent>(), parent_);
}

void TransformComponent::VisitFields(TolerantReadPass& pass) {
    EntityComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        Float4 rotation = localRotation_.Get();
        VisitFloat4Field(pass, kRotationFieldName, rotation);
        localRotation_.Set(rotation);
        VisitVector3Field(pass, kPositionFieldName, localPosition_);
        VisitVector3Field(pass, kScaleFieldName, localScale_);
        VisitTolerantField(pass, kChildrenFieldName, kTypeNameVector, &children_, [&] {
            uint32_t count = 0;
            // Returning here leaves children_ as it was; the parent is still visited afterwards.
            if (!pass.BeginArray(kContainerName, &count))
                return;
            TransformChildList children(count, ObjectRef(),
                                        CategoryStlAllocator<ObjectRef>(kMemCategorySceneHierarchy));
            for (ObjectRef& child : children)
                VisitObjectRef(pass, kElementName, ReferenceTypeNameOf<TransformComponent>(), child);
            pass.EndArray();
            if (!pass.Failed())
                children_.swap(children);
        });
        VisitObjectRef(pass, kParentFieldName, ReferenceTypeNameOf<TransformComponent>(), parent_);
    });
}

void TransformComponent::VisitFields(ReferenceRemapPass& pass) {
    EntityComponent::VisitFields(pass);
    // A remap concerns references alone, so rotation, position and scale are not visited.
    for (ObjectRef& child : children_)
        VisitObjectRef(pass, kElementName, ReferenceTypeNameOf<TransformComponent>(), child);
    VisitObjectRef(pass, kParentFieldName, ReferenceTypeNameOf<TransformComponent>(), parent_);
}
