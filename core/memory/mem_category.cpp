#include "core/memory/mem_category.h"

// Each of these is served by the general pool heap, never by the thread-local default allocator.
MemCategory gMemCategoryFallback = 1;
MemCategory gMemCategoryGlobalDelete = kMemCategoryGlobalNew;
MemCategory gMemCategoryStackOverflow = 3;
MemCategory gMemCategoryTempArray = 4;

namespace {

// Categories 77 to 154 are short-lived: a thread with a stack allocator serves them there.
const char* const kCategoryNames[kMemCategoryBuiltInCount] = {
    "Default",        "Fallback",       "GlobalNew",
    "StackOverflow",  "TempArray",      "Textures",
    "Meshes",         "VertexData",     "IndexData",
    "ShaderData",     "Renderer",       "RenderTextures",
    "AudioData",      "Animation",      "Physics",
    "Audio",          "Terrain",        "Particles",
    "Overlay",        "AudioStreams",   "Fonts",
    "Serialization",  "SerializedFile", "TypeTree",
    "ObjectRegistry", "ClassRegistry",  "Entities",
    "Components",     "Messages",       "Managers",
    "TagsAndLayers",  "Scripting",      "ScriptData",
    "AssetBundles",   "Resources",      "Files",
    "Paths",          "JobQueue",       "JobData",
    "JobResults",     "Input",          "Platform",
    "Window",         "String",         "AnimationRuntime",
    "Curves",         "Clips",          "Rigs",
    "Controllers",    "Blobs",          "LargeBlobs",
    "Culling",        "Lighting",       "Shadows",
    "Lightmaps",      "LightProbes",    "Batching",
    "Materials",      "Cameras",        "Transforms",
    "Callbacks",      "Containers",     "HashMaps",
    "Math",           "Crash",          "Log",
    "Profiler",       "Network",        "Threads",
    "Sync",           "Cursor",         "Ime",
    "Clipboard",      "Dialog",         "Settings",
    "Startup",        "Shutdown",       "Temporary77",
    "Temporary78",    "Temporary79",    "Temporary80",
    "Temporary81",    "Temporary82",    "Temporary83",
    "Temporary84",    "Temporary85",    "Temporary86",
    "Temporary87",    "Temporary88",    "Temporary89",
    "Temporary90",    "TempBindingMap", "Temporary92",
    "Temporary93",    "Temporary94",    "Temporary95",
    "Temporary96",    "Temporary97",    "Temporary98",
    "Temporary99",    "TempGeneral",    "Temporary101",
    "Temporary102",   "Temporary103",   "Temporary104",
    "Temporary105",   "Temporary106",   "Temporary107",
    "Temporary108",   "Temporary109",   "Temporary110",
    "Temporary111",   "Temporary112",   "Temporary113",
    "Temporary114",   "Temporary115",   "Temporary116",
    "FormattedText",  "Temporary118",   "Temporary119",
    "Temporary120",   "TempObjectSet",  "Temporary122",
    "Temporary123",   "Temporary124",   "Temporary125",
    "Temporary126",   "Temporary127",   "Temporary128",
    "Temporary129",   "Temporary130",   "Temporary131",
    "Temporary132",   "Temporary133",   "Temporary134",
    "Temporary135",   "Temporary136",   "Temporary137",
    "Temporary138",   "Temporary139",   "Temporary140",
    "Temporary141",   "Temporary142",   "Temporary143",
    "Temporary144",   "Temporary145",   "Temporary146",
    "Temporary147",   "Temporary148",   "Temporary149",
    "Temporary150",   "Temporary151",   "Temporary152",
    "Temporary153",   "Temporary154"};

const char kUserCategoryName[] = "NoneOrUser";

} // namespace

const char* MemCategoryName(MemCategory category) {
    if (category >= 0 && category < kMemCategoryBuiltInCount)
        return kCategoryNames[category];
    return category >= kMemCategoryBuiltInCount ? kUserCategoryName : "Invalid";
}
