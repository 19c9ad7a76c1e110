#pragma once
// The built-in memory categories, one row each, in number order. The category constants
// (mem_category.h) and the names that reports print (mem_category.cpp) are both expanded from
// these rows, so a category's number, its constant and its reported name cannot drift apart.
//   X(number, Name, "what it holds")  a category something is charged to: constant
//                                     kMemCategory<Name>, reported as "<Name>".
//   U(number, Prefix)                 a category nothing is charged to: constant kMemCategory<number>,
//                                     reported as "Category<number>" (long-lived) or
//                                     "Temporary<number>" (short-lived).
// A row's number never changes: the routing below and every caller depend on it. A category is
// named after everything charged to it, and a row gets a name only when something is.
//
// Routing (memory_system.cpp): 0 to 76 are long-lived and served by the general pool heap, except
// 5 to 9 and 11, then 12, 19 and 33, then 37 to 39, then 50, which have pool heaps of their own.
// 77 to 154 are short-lived: a thread with a stack allocator serves them there, any other thread
// through the fallback category's heap. The memory system's own choices: fallback 1, global
// delete 2, stack overflow 3, temporary arrays 4 (mem_category.cpp).

// clang-format off
#define LODESTAR_MEM_CATEGORIES(X, U) \
    U(0, Category) \
    X(1, ClassAndMessageTables, "the class callback table, the message kind list's nodes") \
    X(2, GlobalNew, "global new and delete") \
    X(3, StackOverflow, "blocks a full stack allocator cannot place in its buffer") \
    X(4, TempArray, "temporary arrays of 2000 bytes and more") \
    U(5, Category) \
    U(6, Category) \
    U(7, Category) \
    U(8, Category) \
    U(9, Category) \
    U(10, Category) \
    U(11, Category) \
    U(12, Category) \
    X(13, KeyframeAnimation, "a clip's curve and event lists, the clip player's lists and binding records") \
    X(14, BlobArena, "chunks of relocatable-blob arenas whose owner names no category") \
    X(15, SoundStreamQueue, "PCM bytes queued for a streamed sound clip") \
    X(16, RendererWatchers, "the watcher lists of renderer components (our choice)") \
    X(17, PlayerClips, "clips a clip player makes when it adds a clip renamed or cut to frames (our choice)") \
    X(18, GlobalManagers, "the global managers made at start-up (our choice)") \
    U(19, Category) \
    U(20, Category) \
    U(21, Category) \
    X(22, LoadedObjects, "objects the object store creates while loading") \
    U(23, Category) \
    U(24, Category) \
    U(25, Category) \
    U(26, Category) \
    U(27, Category) \
    U(28, Category) \
    X(29, SceneHierarchy, "an entity's component list, a transform's child list") \
    U(30, Category) \
    U(31, Category) \
    U(32, Category) \
    U(33, Category) \
    U(34, Category) \
    U(35, Category) \
    U(36, Category) \
    U(37, Category) \
    U(38, Category) \
    U(39, Category) \
    U(40, Category) \
    U(41, Category) \
    U(42, Category) \
    X(43, String, "strings (the default), the object-id map's buckets") \
    X(44, GrowArray, "growable arrays (the default; curve keys, queues, manager lists), callback-list nodes") \
    X(45, AnimationRuntime, "the animation runtime core's blocks of each animated character (our choice)") \
    U(46, Category) \
    U(47, Category) \
    U(48, Category) \
    U(49, Category) \
    U(50, Category) \
    U(51, Category) \
    U(52, Category) \
    U(53, Category) \
    U(54, Category) \
    U(55, Category) \
    U(56, Category) \
    U(57, Category) \
    U(58, Category) \
    U(59, Category) \
    U(60, Category) \
    U(61, Category) \
    U(62, Category) \
    U(63, Category) \
    U(64, Category) \
    U(65, Category) \
    U(66, Category) \
    U(67, Category) \
    U(68, Category) \
    U(69, Category) \
    U(70, Category) \
    U(71, Category) \
    U(72, Category) \
    U(73, Category) \
    U(74, Category) \
    U(75, Category) \
    U(76, Category) \
    X(77, AnimationBatchLists, "the animation batch's temporary component lists (our choice)") \
    U(78, Temporary) \
    U(79, Temporary) \
    U(80, Temporary) \
    U(81, Temporary) \
    U(82, Temporary) \
    U(83, Temporary) \
    U(84, Temporary) \
    U(85, Temporary) \
    U(86, Temporary) \
    U(87, Temporary) \
    U(88, Temporary) \
    U(89, Temporary) \
    U(90, Temporary) \
    X(91, BindingKeyMap, "the clip player's binding-key map during one binding rebuild") \
    U(92, Temporary) \
    U(93, Temporary) \
    U(94, Temporary) \
    U(95, Temporary) \
    U(96, Temporary) \
    U(97, Temporary) \
    U(98, Temporary) \
    U(99, Temporary) \
    U(100, Temporary) \
    U(101, Temporary) \
    U(102, Temporary) \
    U(103, Temporary) \
    U(104, Temporary) \
    U(105, Temporary) \
    U(106, Temporary) \
    U(107, Temporary) \
    U(108, Temporary) \
    U(109, Temporary) \
    U(110, Temporary) \
    U(111, Temporary) \
    U(112, Temporary) \
    U(113, Temporary) \
    U(114, Temporary) \
    U(115, Temporary) \
    U(116, Temporary) \
    X(117, FormattedText, "formatted text and the allocation failure report") \
    U(118, Temporary) \
    U(119, Temporary) \
    U(120, Temporary) \
    X(121, OverlayDrawList, "an overlay layer's depth-sorted copy of its element set while it draws") \
    U(122, Temporary) \
    U(123, Temporary) \
    U(124, Temporary) \
    U(125, Temporary) \
    U(126, Temporary) \
    U(127, Temporary) \
    U(128, Temporary) \
    U(129, Temporary) \
    U(130, Temporary) \
    U(131, Temporary) \
    U(132, Temporary) \
    U(133, Temporary) \
    U(134, Temporary) \
    U(135, Temporary) \
    U(136, Temporary) \
    U(137, Temporary) \
    U(138, Temporary) \
    U(139, Temporary) \
    U(140, Temporary) \
    U(141, Temporary) \
    U(142, Temporary) \
    U(143, Temporary) \
    U(144, Temporary) \
    U(145, Temporary) \
    U(146, Temporary) \
    U(147, Temporary) \
    U(148, Temporary) \
    U(149, Temporary) \
    U(150, Temporary) \
    U(151, Temporary) \
    U(152, Temporary) \
    U(153, Temporary) \
    U(154, Temporary)
// clang-format on
