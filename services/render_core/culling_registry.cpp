/*
 * Tests each registered client's bounds against the current view planes and reports changes of the
 * answer. Add links a record into clients_, SetViewVolume replaces the planes, and Update walks
 * the list, asking each client for its bounds and comparing the result with the answer stored in
 * its record. The registry links records but does not own them.
 */
#include "services/render_core/culling_registry.h"

#include <cmath>

#include "services/log/log_service.h"

namespace {

using RegistrationNode = IntrusiveListOwnedNode<CullingRegistration>;

} // namespace

CullingRegistry& CullingRegistry::Instance() {
    static CullingRegistry* registry = new CullingRegistry();
    return *registry;
}

CullingRegistry::~CullingRegistry() {
    // Unlinking takes the first node off the list, which is what moves the loop on.
    while (IntrusiveListNode* node = clients_.First())
        RegistrationNode::OwnerOf(node)->Unlink();
}

void CullingRegistry::Add(CullingRegistration& registration, void* client, const CullingClientCalls& calls) {
    if (calls.getWorldBounds == nullptr || calls.onVisibility == nullptr)
        return;
    // Unlink clears the whole record, so it has to come before the new values are set. It also
    // resets the last answer, so the next Update tells the client afresh.
    registration.Unlink();
    // Only the address is kept, so the table has to outlive the registration.
    registration.calls = &calls;
    registration.client = client;
    clients_.PushBack(&registration.node);
}

bool CullingRegistry::SetViewVolume(const ViewPlane* planes, int32_t count) {
    if (count < 0 || count > kMaxViewPlanes || (count > 0 && planes == nullptr)) {
        LogMessage(FormatToString("A view volume of %d planes cannot be used (at most %d); the view volume "
                                  "stays as it was",
                                  count, kMaxViewPlanes)
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        planes_[i] = planes[i];
    planeCount_ = count;
    return true;
}

bool CullingRegistry::MeetsViewVolume(const CenterExtentBounds& bounds) const {
    const Vector3& c = bounds.centre;
    const Vector3& e = bounds.extent;
    for (int32_t i = 0; i < planeCount_; ++i) {
        const Vector3& n = planes_[i].normal;
        // The box's nearest reach towards the inner side: its centre's signed distance plus its
        // extent projected on the normal.
        const float centreDistance = n.x * c.x + n.y * c.y + n.z * c.z + planes_[i].distance;
        const float reach = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
        // With normal (1, 0, 0) and distance 0, a box centred at x = -3 with extent 2 gives -3 + 2
        // = -1 and is out; with extent 3 it gives 0 and still meets.
        if (centreDistance + reach < 0.0f)
            return false;
    }
    return true;
}

void CullingRegistry::Update() {
    // Each record goes back on the list before its client is called, so a client that leaves, is
    // destroyed or brings in others leaves the rest of the walk intact.
    IntrusiveList pending;
    pending.TakeAll(clients_);
    while (IntrusiveListNode* node = pending.First()) {
        clients_.PushBack(node);
        CullingRegistration* registration = RegistrationNode::OwnerOf(node);
        CenterExtentBounds bounds;
        registration->calls->getWorldBounds(registration->client, bounds);
        const int32_t answer = MeetsViewVolume(bounds) ? kCullingToldVisible : kCullingToldInvisible;
        if (answer == registration->told)
            continue;
        // Stored before the call, because the client may unlink or destroy its record during it;
        // the record is not touched afterwards.
        registration->told = answer;
        registration->calls->onVisibility(registration->client, answer == kCullingToldVisible);
    }
}
