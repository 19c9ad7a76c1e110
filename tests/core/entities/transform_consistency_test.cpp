// The load-time repair of transform links and of the classes an entity's entries record: links
// that disagree, or name an object of another class, would be followed into the wrong object or
// outlive the objects they name.

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using TransformConsistencyTest = EntityTest;

// Makes a registered transform without an entity. Registration matters because the tests link
// these objects by id, through ParentRef and Children directly, which can produce states that
// SetParent would not leave behind.
TransformComponent* NewTransform() {
    return static_cast<TransformComponent*>(
        CreateObjectOfClass(TransformComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
}

// Returns the line numbers in the order they were logged, so a caller can check which repairs
// happened, how many, and in what sequence. It also fails the test for an entry that is no error
// or comes from another file.
std::vector<int> Lines(const LogCapture& capture) {
    std::vector<int> lines;
    for (const CapturedLog& entry : capture.Entries()) {
        EXPECT_EQ(entry.mode, kLogModeError);
        EXPECT_EQ(entry.file, "scene_entity.cpp");
        lines.push_back(entry.line);
    }
    return lines;
}

TEST_F(TransformConsistencyTest, ChildEntriesThatDisagreeAreRemovedAndAnUnlistedChildIsAdded) {
    TransformComponent* parent = NewTransform();
    TransformComponent* listed = NewTransform();
    TransformComponent* unlisted = NewTransform();
    TransformComponent* elsewhere = NewTransform();
    TransformComponent* other = NewTransform();
    PlainComponent* plain = NewComponent<PlainComponent>("plain");
    listed->ParentRef() = ObjectRef::FromId(parent->GetId());
    unlisted->ParentRef() = ObjectRef::FromId(parent->GetId());
    // elsewhere and other agree with each other, so the stray entry in parent's list below is the
    // one to go, not this pair.
    elsewhere->ParentRef() = ObjectRef::FromId(other->GetId());
    other->Children().push_back(ObjectRef::FromId(elsewhere->GetId()));
    // A reference to the live list: the entries pushed here are what the check will find. unlisted
    // is left out on purpose.
    TransformChildList& children = parent->Children();
    children.push_back(ObjectRef::FromId(listed->GetId()));
    children.push_back(ObjectRef::FromId(plain->GetId()));     // no transform
    children.push_back(ObjectRef::FromId(listed->GetId()));    // a repeat
    children.push_back(ObjectRef::FromId(elsewhere->GetId())); // names another parent

    LogCapture capture;
    // The order of the two calls sets the order of the lines. unlisted first appends itself to
    // parent's list; then parent drops plain, the repeat and elsewhere. Five entries minus three
    // leave listed and unlisted, in that order.
    unlisted->CheckConsistency();
    parent->CheckConsistency();
    EXPECT_EQ(Lines(capture), (std::vector<int>{kTransformLineChildListed, kTransformLineChildDropped,
                                                kTransformLineChildDropped, kTransformLineChildDropped}));
    ASSERT_EQ(parent->GetChildCount(), 2);
    EXPECT_EQ(parent->GetChild(0), listed);
    EXPECT_EQ(parent->GetChild(1), unlisted);
    EXPECT_EQ(other->GetChild(0), elsewhere) << "the other parent keeps its child";

    capture.Clear();
    // A second round over all five objects has to be silent: a repair must not leave behind
    // something that the next check would repair again.
    for (TransformComponent* t : {parent, listed, unlisted, elsewhere, other})
        t->CheckConsistency();
    EXPECT_EQ(capture.Count(), 0u) << "nothing left to repair";

    // Destroying the parent first leaves no child pointing at it.
    DestroyObject(parent);
    EXPECT_EQ(listed->GetParent(), nullptr);
    // unlisted is the telling one, since it was missing from the parent's list until the repair
    // added it.
    EXPECT_EQ(unlisted->GetParent(), nullptr);
}

TEST_F(TransformConsistencyTest, AParentThatIsNoTransformOrClosesALoopIsDropped) {
    struct Case {
        const char* what;
        int loopLength; // 0: the parent is a plain component
    };
    const Case cases[] = {{"no transform", 0}, {"itself", 1}, {"a loop of two", 2}, {"a loop of three", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransformComponent* checked = NewTransform();
        if (c.loopLength == 0) {
            checked->ParentRef() = ObjectRef::FromId(NewComponent<PlainComponent>("plain")->GetId());
        } else {
            // checked -> t1 -> ... -> checked, each parent listing its child.
            std::vector<TransformComponent*> loop{checked};
            for (int i = 1; i < c.loopLength; ++i)
                loop.push_back(NewTransform());
            for (size_t i = 0; i < loop.size(); ++i) {
                // The modulo closes the ring. With length 3 the parents of 0, 1 and 2 are 1, 2 and
                // 0; with length 1 the transform is its own parent.
                TransformComponent* parent = loop[(i + 1) % loop.size()];
                loop[i]->ParentRef() = ObjectRef::FromId(parent->GetId());
                parent->Children().push_back(ObjectRef::FromId(loop[i]->GetId()));
            }
        }
        // Capturing starts after the broken links are built, so the count covers the check alone.
        LogCapture capture;
        // One call on one member is enough: dropping its parent link opens the ring for the others
        // too.
        checked->CheckConsistency();
        EXPECT_EQ(capture.CountAt(kTransformLineParentDropped, kLogModeError, "scene_entity.cpp"), 1u);
        EXPECT_EQ(checked->GetParent(), nullptr);
        // The new transform is a stranger to the chain, so the walk upwards cannot stop early and
        // has to reach a null parent. In a closed ring it would have no end.
        EXPECT_FALSE(checked->IsDescendantOf(NewTransform())) << "the chain ends";
        // The value is of no interest, the call just has to return.
        checked->GetWorldPosition();
    }
}

TEST_F(TransformConsistencyTest, AnEntryRecordingTheWrongClassTakesTheObjectsClass) {
    SceneEntity* entity = NewEntity("loaded", false);
    PlainComponent* plain = NewComponent<PlainComponent>("plain");
    // The component names its entity, so the recorded class is the one thing wrong with the entry.
    plain->SetEntity(entity);
    // The file says the plain component is the transform.
    entity->Components().push_back({TransformComponent::kTypeId, ObjectRef::FromId(plain->GetId())});

    LogCapture capture;
    entity->CheckConsistency();
    // Once the entry has its true class, the entity turns out to have no transform. That is logged
    // once and one is added, which explains the count of 2.
    EXPECT_EQ(capture.CountAt(kEntityLineMissingTransform, kLogModeError, "scene_entity.cpp"), 1u);
    ASSERT_EQ(entity->GetComponentCount(), 2);
    EXPECT_EQ(entity->GetComponentTypeIdAt(0), PlainComponent::kTypeId);
    // Going by the recorded class would hand out the plain component cast to a transform. The
    // class id of the result and its address both show that it is another object.
    TransformComponent* transform = entity->GetTransform();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetTypeId(), TransformComponent::kTypeId);
    // The two types are unrelated, so both pointers go to their common base to be compared.
    EXPECT_NE(static_cast<EntityComponent*>(transform), static_cast<EntityComponent*>(plain));
}

} // namespace
