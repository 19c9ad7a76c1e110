/*
 * Sizes, allocates and fills the blocks that playing a controller needs: per layer clip and
 * binding tables, a workspace of scratch results, and a memory of parameter values, layer weights
 * and machine states. Each creation runs in two passes: the first adds the pieces to a
 * RuntimeBlockLayout and keeps their offsets, the second carves the zeroed block at those offsets.
 * Both passes must count alike, so they use the same counting helpers. The workspace and the
 * memory are made only for a controller that ValidateControllerData accepts, while the layer
 * tables skip that check and lean on the null-tolerant readers.
 */
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/prepare_controller_data.h"
#include "animation/runtime_core/runtime_block_layout.h"
#include "animation/runtime_core/runtime_blocks.h"
#include "animation/runtime_core/runtime_reports.h"

namespace {

// Readers of the controller's shape. The tables are shaped from controllers nobody has checked, so
// each answers null or 0 for what is missing or out of range rather than reading past it.
template <class T> const T* RecordAt(const RelativeArray<RelativePointer<T>>& array, uint32_t i) {
    // Two things can be missing, the array's storage and the single record, so even an index below
    // count may answer null.
    const RelativePointer<T>* elements = array.Peek();
    return elements != nullptr && i < array.count ? elements[i].Peek() : nullptr;
}

// Nothing here stops two layers from naming the same machine, which is why per layer sizes are
// counted by layer and not by machine.
const StateMachineData* LayerMachine(const ControllerData& controller, const LayerData* layer) {
    return layer != nullptr ? RecordAt(controller.stateMachines, layer->stateMachineIndex) : nullptr;
}

// A null machine counts as one without states, so loops over states need no null check of their
// own.
uint32_t StateCount(const StateMachineData* machine) {
    return machine != nullptr ? machine->states.count : 0;
}

// The clips a state lists in one of its motion sets.
uint32_t StateClipCount(const StateData* state, uint32_t motionSet) {
    const StateMotionSet* sets = state != nullptr ? state->motionSets.Peek() : nullptr;
    // A motion set the state does not have gives 0 clips, so states with fewer sets than their
    // neighbours simply take no slots.
    return sets != nullptr && motionSet < state->motionSetCount ? sets[motionSet].clipValues.count : 0;
}

using AnimationRuntimeCore::LayerSlotCount;

uint32_t ParameterCount(const ControllerData& controller) {
    const ValueLayoutTable* layout = controller.parameterLayout.Peek();
    return layout != nullptr ? layout->entries.count : 0;
}

// The pieces of a per layer, per slot table.
struct LayerTablePieces {
    // These are offsets into the block, not pointers: they are recorded before the block is
    // allocated.
    uint32_t slotCounts = 0;
    uint32_t layers = 0;
    uint32_t entries = 0;
};

// Reserves a count and a row pointer per layer, and one run of entries for all layers together.
// Layers of 3 and 5 slots take 2 counts, 2 pointers and 8 entries.
template <class Entry>
LayerTablePieces AddLayerTablePieces(RuntimeBlockLayout& layout, const ControllerData& controller) {
    const uint32_t layerCount = controller.layers.count;
    // Summed in 64 bits, so adding up many 32-bit counts does not wrap here.
    uint64_t slots = 0;
    for (uint32_t l = 0; l < layerCount; ++l) {
        slots += LayerSlotCount(controller, l);
    }
    LayerTablePieces pieces;
    pieces.slotCounts = layout.Add<uint32_t>(layerCount);
    pieces.layers = layout.Add<Entry*>(layerCount);
    pieces.entries = layout.Add<Entry>(slots);
    return pieces;
}

// Entries are zero in the zeroed block: empty.
template <class Entry>
void CarveLayerTable(void* block, const LayerTablePieces& pieces, const ControllerData& controller,
                     LayerTable<Entry>& table) {
    table.layerCount = controller.layers.count;
    table.slotCounts = RuntimeBlockPiece<uint32_t>(block, pieces.slotCounts);
    table.layers = RuntimeBlockPiece<Entry*>(block, pieces.layers);
    // The rows follow one another in a single run: with slot counts 3 and 5, layer 0 starts at
    // entry 0 and layer 1 at entry 3. A layer without slots gets the same start as the layer after
    // it, so a row must only be read up to its own count.
    Entry* next = RuntimeBlockPiece<Entry>(block, pieces.entries);
    for (uint32_t l = 0; l < table.layerCount; ++l) {
        table.slotCounts[l] = static_cast<uint32_t>(LayerSlotCount(controller, l));
        table.layers[l] = next;
        next += table.slotCounts[l];
    }
}

template <class Entry>
LayerTable<Entry>* CreateLayerTable(const ControllerData& controller, BlobAllocator& allocator) {
    RuntimeBlockLayout layout;
    // The header is added first because the table is constructed at the block's own address below;
    // freeing then needs nothing but the table pointer.
    layout.Add<LayerTable<Entry>>(1);
    const LayerTablePieces pieces = AddLayerTablePieces<Entry>(layout, controller);
    void* block = AnimationRuntimeCore::AllocateRuntimeBlock(allocator, layout);
    if (block == nullptr) {
        return nullptr;
    }
    LayerTable<Entry>* table = new (block) LayerTable<Entry>();
    CarveLayerTable(block, pieces, controller, *table);
    return table;
}

// How many motion sets the states of a machine have at most, and how many clips a state of the
// machine lists at most in set k: the capacity of the machine's blend results.
uint32_t MachineMotionSetCount(const StateMachineData* machine) {
    // The largest count wins: states with 1, 3 and 2 sets give 3, and a machine without states
    // gives 0.
    uint32_t sets = 0;
    for (uint32_t s = 0; s < StateCount(machine); ++s) {
        const StateData* state = RecordAt(machine->states, s);
        sets = state != nullptr && state->motionSetCount > sets ? state->motionSetCount : sets;
    }
    return sets;
}

// A blend result holds the clips of one state, so the largest list is enough and not the sum:
// states listing 2, 5 and 3 clips in the set give 5.
uint32_t MachineClipCapacity(const StateMachineData* machine, uint32_t motionSet) {
    uint32_t clips = 0;
    for (uint32_t s = 0; s < StateCount(machine); ++s) {
        const uint32_t count = StateClipCount(RecordAt(machine->states, s), motionSet);
        clips = count > clips ? count : clips;
    }
    return clips;
}

// True when the controller may be played; otherwise one report.
bool AcceptController(const ControllerData& controller) {
    char fault[160];
    if (AnimationRuntimeCore::ValidateControllerData(controller, fault, sizeof(fault))) {
        return true;
    }
    // A fault that fits its buffer has up to 159 characters; with the 20 of the prefix and the
    // terminator that makes 180, which the 200 bytes hold uncut.
    char text[200];
    std::snprintf(text, sizeof(text), "Controller refused: %s", fault);
    AnimationRuntimeCore::Report(kRuntimeReportControllerRefused, text);
    return false;
}

// A RelativeArray of the block pointing at its piece.
template <class T> T* LinkPiece(void* block, uint32_t offset, uint32_t count, RelativeArray<T>& array) {
    T* elements = RuntimeBlockPiece<T>(block, offset);
    array.count = count;
    // An empty array gets a null pointer instead of the address of its zero-length piece, where
    // another piece may begin. The returned pointer is not nulled, so callers must go by the
    // count.
    array.data.Set(count != 0 ? elements : nullptr);
    return elements;
}

// The runtime copy of one defaults array, in its piece.
template <class T>
void CopyDefaults(void* block, uint32_t offset, const RelativeArray<T>* defaults, RelativeArray<T>& array) {
    const uint32_t count = defaults != nullptr ? defaults->count : 0;
    T* elements = LinkPiece(block, offset, count, array);
    // An empty defaults array may have null storage, which memcpy must not be given even for zero
    // bytes.
    if (count != 0) {
        std::memcpy(static_cast<void*>(elements), defaults->Peek(), count * sizeof(T));
    }
}

} // namespace

namespace AnimationRuntimeCore {

// A layer's slots are the clips that its machine's states list in the layer's motion set, state
// after state: states listing 2, 0 and 3 clips give 5 slots. The clip, binding and clip memory
// tables are all sized by this count, so one pair of layer and slot fits all three.
uint64_t LayerSlotCount(const ControllerData& controller, uint32_t layerIndex) {
    const LayerData* layer = RecordAt(controller.layers, layerIndex);
    const StateMachineData* machine = LayerMachine(controller, layer);
    uint64_t slots = 0;
    for (uint32_t s = 0; s < StateCount(machine); ++s) {
        // The layer cannot be null here: a null layer gives a null machine, which has no states to
        // loop over.
        slots += StateClipCount(RecordAt(machine->states, s), layer->motionSetIndex);
    }
    return slots;
}

// Neither checks nor refuses the controller; null means that the block could not be had. A fresh
// entry has no blob, and evaluation skips such a slot.
LayerClipTable* CreateLayerClipTable(const ControllerData& controller, BlobAllocator& allocator) {
    return CreateLayerTable<LayerClipEntry>(controller, allocator);
}

// The entries are pointers, null until they are filled in; the block has no room for the bindings
// themselves.
LayerBindingTable* CreateLayerBindingTable(const ControllerData& controller, BlobAllocator& allocator) {
    return CreateLayerTable<ClipBinding*>(controller, allocator);
}

// Slot counts, rows and entries lie in the table's own block, so pointers taken from the table are
// dead after this.
void FreeLayerTable(LayerClipTable* table, BlobAllocator& allocator) {
    FreeRuntimeBlock(table, allocator);
}

void FreeLayerTable(LayerBindingTable* table, BlobAllocator& allocator) {
    FreeRuntimeBlock(table, allocator);
}

// Goes through four stages: check, count, lay out, carve. The rig gives only the joint count of
// the three poses, and a rig without a skeleton gives poses of zero joints. Null means that the
// controller was refused or the block could not be had.
ControllerWorkspace* CreateControllerWorkspace(const ControllerData& controller, const RigData& rig,
                                               BlobAllocator& allocator) {
    if (!AcceptController(controller)) {
        return nullptr;
    }
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    const uint32_t joints = skeleton != nullptr ? skeleton->jointCount : 0;
    const uint32_t layerCount = controller.layers.count;
    const uint32_t machineCount = controller.stateMachines.count;
    const uint32_t parameters = ParameterCount(controller);
    // Each machine adds its largest set count, and for each of those sets its largest clip count.
    // A machine with two sets of capacities 4 and 1 adds 2 to motionSets and 5 to clipCapacity.
    uint64_t motionSets = 0;
    uint64_t clipCapacity = 0;
    for (uint32_t m = 0; m < machineCount; ++m) {
        const StateMachineData* machine = RecordAt(controller.stateMachines, m);
        const uint32_t sets = MachineMotionSetCount(machine);
        motionSets += sets;
        for (uint32_t k = 0; k < sets; ++k) {
            clipCapacity += MachineClipCapacity(machine, k);
        }
    }
    // A machine used by two layers is counted twice, because each layer gets its own slot bases:
    // its motion set may differ, and with it the clip counts.
    uint64_t layerStates = 0;
    for (uint32_t l = 0; l < layerCount; ++l) {
        layerStates += StateCount(LayerMachine(controller, RecordAt(controller.layers, l)));
    }

    RuntimeBlockLayout layout;
    layout.Add<ControllerWorkspace>(1);
    const LayerTablePieces clipMemories = AddLayerTablePieces<ClipMemory*>(layout, controller);
    const uint32_t machines = layout.Add<StateMachineWorkspace>(machineCount);
    // Current and next: two blend results per motion set, two slot runs per result's capacity.
    const uint32_t results = layout.Add<BlendResult>(2 * motionSets);
    // Slots and weights are parallel runs of equal length. A machine whose capacities add up to 5
    // takes 10 of each, half for current and half for next.
    const uint32_t slots = layout.Add<uint32_t>(2 * clipCapacity);
    const uint32_t weights = layout.Add<float>(2 * clipCapacity);
    const uint32_t slotBaseLayers = layout.Add<uint32_t*>(layerCount);
    const uint32_t slotBases = layout.Add<uint32_t>(layerStates);
    const PosePieces layerPose = AddPosePieces(layout, joints);
    const PosePieces clipPose = AddPosePieces(layout, joints);
    const PosePieces resultPose = AddPosePieces(layout, joints);
    const uint32_t humans = layout.Add<HumanPose>(2);
    // Indexed by the parameter's place in the layout, so there is room for every parameter
    // although only float ones are written back.
    const uint32_t sums = layout.Add<float>(parameters);
    const uint32_t sumWeights = layout.Add<float>(parameters);
    void* block = AllocateRuntimeBlock(allocator, layout);
    if (block == nullptr) {
        return nullptr;
    }
    ControllerWorkspace* workspace = new (block) ControllerWorkspace();
    // This table is a member of the workspace, so the layout has its pieces but no header for it.
    CarveLayerTable(block, clipMemories, controller, workspace->clipMemories);

    workspace->machineCount = machineCount;
    workspace->machines = RuntimeBlockPiece<StateMachineWorkspace>(block, machines);
    BlendResult* nextResult = RuntimeBlockPiece<BlendResult>(block, results);
    uint32_t* nextSlots = RuntimeBlockPiece<uint32_t>(block, slots);
    float* nextWeights = RuntimeBlockPiece<float>(block, weights);
    for (uint32_t m = 0; m < machineCount; ++m) {
        const StateMachineData* machine = RecordAt(controller.stateMachines, m);
        StateMachineWorkspace& machineWorkspace = *new (&workspace->machines[m]) StateMachineWorkspace();
        // Must come out as in the counting pass above; a larger number would carry the carving
        // past the end of its pieces.
        machineWorkspace.motionSetCount = MachineMotionSetCount(machine);
        machineWorkspace.current = nextResult;
        // All current results come first, then all next ones: with 2 sets, results 0 and 1 are
        // current, 2 and 3 are next, and the following machine starts at 4.
        machineWorkspace.next = nextResult + machineWorkspace.motionSetCount;
        nextResult += 2 * machineWorkspace.motionSetCount;
        for (uint32_t k = 0; k < machineWorkspace.motionSetCount; ++k) {
            const uint32_t capacity = MachineClipCapacity(machine, k);
            // Current and next get separate runs, because during a transition both are read in the
            // same step.
            for (BlendResult* result : {&machineWorkspace.current[k], &machineWorkspace.next[k]}) {
                new (result) BlendResult();
                result->slots = nextSlots;
                result->weights = nextWeights;
                nextSlots += capacity;
                nextWeights += capacity;
            }
        }
    }

    workspace->stateSlotBase = RuntimeBlockPiece<uint32_t*>(block, slotBaseLayers);
    uint32_t* nextBase = RuntimeBlockPiece<uint32_t>(block, slotBases);
    for (uint32_t l = 0; l < layerCount; ++l) {
        const LayerData* layer = RecordAt(controller.layers, l);
        const StateMachineData* machine = LayerMachine(controller, layer);
        workspace->stateSlotBase[l] = nextBase;
        // The base of state s is its first slot in this layer: states listing 2, 0 and 3 clips get
        // bases 0, 2 and 2. The order and the counts are those of LayerSlotCount, so a base plus
        // the clip's place in the state is a slot of the layer tables.
        uint32_t slot = 0;
        for (uint32_t s = 0; s < StateCount(machine); ++s) {
            nextBase[s] = slot;
            slot += StateClipCount(RecordAt(machine->states, s), layer->motionSetIndex);
        }
        // A layer without a machine moves on by nothing and shares its start with the layer after
        // it.
        nextBase += StateCount(machine);
    }

    CarvePoseBuffer(block, layerPose, joints, workspace->layerPose);
    CarvePoseBuffer(block, clipPose, joints, workspace->clipPose);
    CarvePoseBuffer(block, resultPose, joints, workspace->resultPose);
    // The piece holds two human poses side by side, the layer's and then the result's. Both exist
    // for every rig, humanoid or not.
    workspace->layerHuman = RuntimeBlockPiece<HumanPose>(block, humans);
    workspace->resultHuman = workspace->layerHuman + 1;
    ResetHumanPose(*workspace->layerHuman);
    ResetHumanPose(*workspace->resultHuman);
    workspace->parameterCount = parameters;
    workspace->parameterSums = RuntimeBlockPiece<float>(block, sums);
    workspace->parameterWeights = RuntimeBlockPiece<float>(block, sumWeights);
    return workspace;
}

// Tables, blend results and poses go together, since they lie in the block that starts at the
// workspace's address.
void FreeControllerWorkspace(ControllerWorkspace* workspace, BlobAllocator& allocator) {
    FreeRuntimeBlock(workspace, allocator);
}

// Makes the starting state: default parameter values, full layer weights and each machine in its
// default state. The values are copies, so writing to them later leaves the controller data as it
// was.
ControllerMemory* CreateControllerMemory(const ControllerData& controller, const RigData& /*rig*/,
                                         BlobAllocator& allocator) {
    if (!AcceptController(controller)) {
        return nullptr;
    }
    const uint32_t layerCount = controller.layers.count;
    const uint32_t machineCount = controller.stateMachines.count;
    const uint32_t parameters = ParameterCount(controller);
    const ParameterValues* defaults = controller.defaultValues.Peek();
    // Stands in for absent defaults, so that the sizes and copies below read from one place either
    // way.
    const ParameterValues none;
    const ParameterValues& from = defaults != nullptr ? *defaults : none;

    RuntimeBlockLayout layout;
    layout.Add<ControllerMemory>(1);
    const uint32_t masks = layout.Add<RelativePointer<JointMask>>(layerCount);
    const uint32_t driven = layout.Add<uint8_t>(parameters);
    const uint32_t bools = layout.Add<bool>(from.bools.count);
    const uint32_t ints = layout.Add<int32_t>(from.ints.count);
    const uint32_t floats = layout.Add<float>(from.floats.count);
    const uint32_t float4s = layout.Add<Float4>(from.float4s.count);
    const uint32_t weights = layout.Add<float>(layerCount);
    const uint32_t machines = layout.Add<StateMachineMemory>(machineCount);
    void* block = AllocateRuntimeBlock(allocator, layout);
    if (block == nullptr) {
        return nullptr;
    }
    ControllerMemory* memory = new (block) ControllerMemory();
    // Masks and curve-driven flags get their storage only; their contents stay zero, as the block
    // came.
    LinkPiece(block, masks, layerCount, memory->layerMasks);
    LinkPiece(block, driven, parameters, memory->curveDriven);
    CopyDefaults(block, bools, &from.bools, memory->values.bools);
    CopyDefaults(block, ints, &from.ints, memory->values.ints);
    CopyDefaults(block, floats, &from.floats, memory->values.floats);
    CopyDefaults(block, float4s, &from.float4s, memory->values.float4s);
    float* layerWeights = LinkPiece(block, weights, layerCount, memory->layerWeights);
    for (uint32_t l = 0; l < layerCount; ++l) {
        // A weight left at zero would silence the layer: evaluation passes over every layer after
        // the first whose weight is not above 0.
        layerWeights[l] = 1.0f;
    }
    StateMachineMemory* states = LinkPiece(block, machines, machineCount, memory->machines);
    for (uint32_t m = 0; m < machineCount; ++m) {
        const StateMachineData* machine = RecordAt(controller.stateMachines, m);
        const uint32_t stateCount = StateCount(machine);
        const uint32_t first = machine != nullptr ? DefaultStateIndex(*machine) : 0;
        StateMachineMemory& state = *new (&states[m]) StateMachineMemory();
        // A default past the end becomes the last state: with 4 states, a default of 7 gives 3. A
        // machine without states gets 0.
        state.currentState = first < stateCount ? first : (stateCount != 0 ? stateCount - 1 : 0);
        // The state count is one past the last index, so it names no state.
        state.nextState = stateCount;
    }
    return memory;
}

void FreeControllerMemory(ControllerMemory* memory, BlobAllocator& allocator) {
    FreeRuntimeBlock(memory, allocator);
}

} // namespace AnimationRuntimeCore
