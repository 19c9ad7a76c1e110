#pragma once
// The entry points of the script run-time library, in binding order. Shared by the binder and by
// the library itself, so both always agree on the names. Each row is
//   X(slot, Suffix, exported_name, "missing-entry text") for an entry the engine uses, or
//   R(slot, Suffix, exported_name, "missing-entry text") for a reserved entry, which the
//   library answers with a failure value.
// The exported name is an identifier so the library can define it and the binder can spell it.

// clang-format off
#define LODESTAR_SCRIPT_RUNTIME_ENTRIES(X, R) \
    X(0, RuntimeInit, lsr_runtime_init, "Script run time: the run-time start-up entry (lsr_runtime_init) is missing") \
    X(1, RuntimeCleanup, lsr_runtime_cleanup, "Script run time: the run-time shutdown entry (lsr_runtime_cleanup) is missing") \
    X(2, ArgumentCount, lsr_argument_count, "Script run time: the argument count query (lsr_argument_count) is missing") \
    X(3, ArgumentAt, lsr_argument_at, "Script run time: the argument query (lsr_argument_at) is missing") \
    X(4, ThreadAttach, lsr_thread_attach, "Script run time: the thread attach entry (lsr_thread_attach) is missing") \
    X(5, ThreadDetach, lsr_thread_detach, "Script run time: the thread detach entry (lsr_thread_detach) is missing") \
    X(6, ThreadCurrent, lsr_thread_current, "Script run time: the attached-thread query (lsr_thread_current) is missing") \
    X(7, TypeRegister, lsr_type_register, "Script run time: the type registration entry (lsr_type_register) is missing") \
    X(8, MethodRegister, lsr_method_register, "Script run time: the method registration entry (lsr_method_register) is missing") \
    X(9, TypeFindMethod, lsr_type_find_method, "Script run time: the method look-up by name (lsr_type_find_method) is missing") \
    X(10, MethodName, lsr_method_name, "Script run time: the method name query (lsr_method_name) is missing") \
    X(11, MethodParameterCount, lsr_method_parameter_count, "Script run time: the method parameter count query (lsr_method_parameter_count) is missing") \
    X(12, MethodParameterType, lsr_method_parameter_type, "Script run time: the method parameter type query (lsr_method_parameter_type) is missing") \
    X(13, MethodOwner, lsr_method_owner, "Script run time: the method owner query (lsr_method_owner) is missing") \
    X(14, TypeIsSubclassOf, lsr_type_is_subclass_of, "Script run time: the type derivation test (lsr_type_is_subclass_of) is missing") \
    X(15, ClassFromName, lsr_class_from_name, "Script run time: the class look-up by namespace and name (lsr_class_from_name) is missing") \
    X(16, TypeIsEnum, lsr_type_is_enum, "Script run time: the enumeration test (lsr_type_is_enum) is missing") \
    X(17, TypeName, lsr_type_name, "Script run time: the type name query (lsr_type_name) is missing") \
    X(18, TypeNamespace, lsr_type_namespace, "Script run time: the type namespace query (lsr_type_namespace) is missing") \
    X(19, TypeParent, lsr_type_parent, "Script run time: the base type query (lsr_type_parent) is missing") \
    X(20, ObjectNew, lsr_object_new, "Script run time: the object creation entry (lsr_object_new) is missing") \
    X(21, RuntimeInvoke, lsr_runtime_invoke, "Script run time: the method invocation entry (lsr_runtime_invoke) is missing") \
    X(22, ObjectType, lsr_object_type, "Script run time: the object type query (lsr_object_type) is missing") \
    X(23, ObjectGetNative, lsr_object_get_native, "Script run time: the native pointer query (lsr_object_get_native) is missing") \
    X(24, ObjectSetNative, lsr_object_set_native, "Script run time: the native pointer setter (lsr_object_set_native) is missing") \
    X(25, StringNew, lsr_string_new, "Script run time: the string creation entry (lsr_string_new) is missing") \
    X(26, StringToUtf8, lsr_string_to_utf8, "Script run time: the string to text conversion (lsr_string_to_utf8) is missing") \
    X(27, ContextCurrent, lsr_context_current, "Script run time: the current context query (lsr_context_current) is missing") \
    X(28, ExceptionNew, lsr_exception_new, "Script run time: the exception creation entry (lsr_exception_new) is missing") \
    X(29, ObjectToString, lsr_object_to_string, "Script run time: the object description entry (lsr_object_to_string) is missing") \
    X(30, ArrayLength, lsr_array_length, "Script run time: the array length query (lsr_array_length) is missing") \
    X(31, ArraySetLength, lsr_array_set_length, "Script run time: the array length setter (lsr_array_set_length) is missing") \
    X(32, ArrayElementAddress, lsr_array_element_address, "Script run time: the array element address query (lsr_array_element_address) is missing") \
    X(33, ArrayElementType, lsr_array_element_type, "Script run time: the array element type query (lsr_array_element_type) is missing") \
    X(34, TypeBuiltin, lsr_type_builtin, "Script run time: the built-in type query (lsr_type_builtin) is missing") \
    X(35, ObjectUnbox, lsr_object_unbox, "Script run time: the value unboxing entry (lsr_object_unbox) is missing") \
    X(36, ValueBox, lsr_value_box, "Script run time: the value boxing entry (lsr_value_box) is missing") \
    R(37, Reserved037, lsr_entry_037, "Script run time: reserved entry 37 (lsr_entry_037) is missing") \
    R(38, Reserved038, lsr_entry_038, "Script run time: reserved entry 38 (lsr_entry_038) is missing") \
    R(39, Reserved039, lsr_entry_039, "Script run time: reserved entry 39 (lsr_entry_039) is missing") \
    R(40, Reserved040, lsr_entry_040, "Script run time: reserved entry 40 (lsr_entry_040) is missing") \
    R(41, Reserved041, lsr_entry_041, "Script run time: reserved entry 41 (lsr_entry_041) is missing") \
    R(42, Reserved042, lsr_entry_042, "Script run time: reserved entry 42 (lsr_entry_042) is missing") \
    R(43, Reserved043, lsr_entry_043, "Script run time: reserved entry 43 (lsr_entry_043) is missing") \
    R(44, Reserved044, lsr_entry_044, "Script run time: reserved entry 44 (lsr_entry_044) is missing") \
    R(45, Reserved045, lsr_entry_045, "Script run time: reserved entry 45 (lsr_entry_045) is missing") \
    R(46, Reserved046, lsr_entry_046, "Script run time: reserved entry 46 (lsr_entry_046) is missing") \
    R(47, Reserved047, lsr_entry_047, "Script run time: reserved entry 47 (lsr_entry_047) is missing") \
    R(48, Reserved048, lsr_entry_048, "Script run time: reserved entry 48 (lsr_entry_048) is missing") \
    R(49, Reserved049, lsr_entry_049, "Script run time: reserved entry 49 (lsr_entry_049) is missing") \
    R(50, Reserved050, lsr_entry_050, "Script run time: reserved entry 50 (lsr_entry_050) is missing") \
    R(51, Reserved051, lsr_entry_051, "Script run time: reserved entry 51 (lsr_entry_051) is missing") \
    R(52, Reserved052, lsr_entry_052, "Script run time: reserved entry 52 (lsr_entry_052) is missing") \
    R(53, Reserved053, lsr_entry_053, "Script run time: reserved entry 53 (lsr_entry_053) is missing") \
    R(54, Reserved054, lsr_entry_054, "Script run time: reserved entry 54 (lsr_entry_054) is missing") \
    R(55, Reserved055, lsr_entry_055, "Script run time: reserved entry 55 (lsr_entry_055) is missing") \
    R(56, Reserved056, lsr_entry_056, "Script run time: reserved entry 56 (lsr_entry_056) is missing") \
    R(57, Reserved057, lsr_entry_057, "Script run time: reserved entry 57 (lsr_entry_057) is missing") \
    R(58, Reserved058, lsr_entry_058, "Script run time: reserved entry 58 (lsr_entry_058) is missing") \
    R(59, Reserved059, lsr_entry_059, "Script run time: reserved entry 59 (lsr_entry_059) is missing") \
    R(60, Reserved060, lsr_entry_060, "Script run time: reserved entry 60 (lsr_entry_060) is missing") \
    R(61, Reserved061, lsr_entry_061, "Script run time: reserved entry 61 (lsr_entry_061) is missing") \
    R(62, Reserved062, lsr_entry_062, "Script run time: reserved entry 62 (lsr_entry_062) is missing") \
    R(63, Reserved063, lsr_entry_063, "Script run time: reserved entry 63 (lsr_entry_063) is missing") \
    R(64, Reserved064, lsr_entry_064, "Script run time: reserved entry 64 (lsr_entry_064) is missing") \
    R(65, Reserved065, lsr_entry_065, "Script run time: reserved entry 65 (lsr_entry_065) is missing") \
    R(66, Reserved066, lsr_entry_066, "Script run time: reserved entry 66 (lsr_entry_066) is missing") \
    R(67, Reserved067, lsr_entry_067, "Script run time: reserved entry 67 (lsr_entry_067) is missing") \
    R(68, Reserved068, lsr_entry_068, "Script run time: reserved entry 68 (lsr_entry_068) is missing") \
    R(69, Reserved069, lsr_entry_069, "Script run time: reserved entry 69 (lsr_entry_069) is missing") \
    R(70, Reserved070, lsr_entry_070, "Script run time: reserved entry 70 (lsr_entry_070) is missing") \
    R(71, Reserved071, lsr_entry_071, "Script run time: reserved entry 71 (lsr_entry_071) is missing") \
    X(72, ArrayNew, lsr_array_new, "Script run time: the array creation entry (lsr_array_new) is missing") \
    R(73, Reserved073, lsr_entry_073, "Script run time: reserved entry 73 (lsr_entry_073) is missing") \
    X(74, ArrayTypeOf, lsr_array_type_of, "Script run time: the array type query (lsr_array_type_of) is missing") \
    R(75, Reserved075, lsr_entry_075, "Script run time: reserved entry 75 (lsr_entry_075) is missing") \
    R(76, Reserved076, lsr_entry_076, "Script run time: reserved entry 76 (lsr_entry_076) is missing") \
    R(77, Reserved077, lsr_entry_077, "Script run time: reserved entry 77 (lsr_entry_077) is missing") \
    R(78, Reserved078, lsr_entry_078, "Script run time: reserved entry 78 (lsr_entry_078) is missing") \
    R(79, Reserved079, lsr_entry_079, "Script run time: reserved entry 79 (lsr_entry_079) is missing") \
    R(80, Reserved080, lsr_entry_080, "Script run time: reserved entry 80 (lsr_entry_080) is missing") \
    R(81, Reserved081, lsr_entry_081, "Script run time: reserved entry 81 (lsr_entry_081) is missing") \
    R(82, Reserved082, lsr_entry_082, "Script run time: reserved entry 82 (lsr_entry_082) is missing") \
    R(83, Reserved083, lsr_entry_083, "Script run time: reserved entry 83 (lsr_entry_083) is missing") \
    R(84, Reserved084, lsr_entry_084, "Script run time: reserved entry 84 (lsr_entry_084) is missing") \
    R(85, Reserved085, lsr_entry_085, "Script run time: reserved entry 85 (lsr_entry_085) is missing") \
    R(86, Reserved086, lsr_entry_086, "Script run time: reserved entry 86 (lsr_entry_086) is missing") \
    R(87, Reserved087, lsr_entry_087, "Script run time: reserved entry 87 (lsr_entry_087) is missing") \
    R(88, Reserved088, lsr_entry_088, "Script run time: reserved entry 88 (lsr_entry_088) is missing") \
    R(89, Reserved089, lsr_entry_089, "Script run time: reserved entry 89 (lsr_entry_089) is missing") \
    R(90, Reserved090, lsr_entry_090, "Script run time: reserved entry 90 (lsr_entry_090) is missing") \
    R(91, Reserved091, lsr_entry_091, "Script run time: reserved entry 91 (lsr_entry_091) is missing") \
    R(92, Reserved092, lsr_entry_092, "Script run time: reserved entry 92 (lsr_entry_092) is missing") \
    R(93, Reserved093, lsr_entry_093, "Script run time: reserved entry 93 (lsr_entry_093) is missing") \
    R(94, Reserved094, lsr_entry_094, "Script run time: reserved entry 94 (lsr_entry_094) is missing") \
    R(95, Reserved095, lsr_entry_095, "Script run time: reserved entry 95 (lsr_entry_095) is missing") \
    R(96, Reserved096, lsr_entry_096, "Script run time: reserved entry 96 (lsr_entry_096) is missing") \
    R(97, Reserved097, lsr_entry_097, "Script run time: reserved entry 97 (lsr_entry_097) is missing") \
    R(98, Reserved098, lsr_entry_098, "Script run time: reserved entry 98 (lsr_entry_098) is missing") \
    R(99, Reserved099, lsr_entry_099, "Script run time: reserved entry 99 (lsr_entry_099) is missing") \
    R(100, Reserved100, lsr_entry_100, "Script run time: reserved entry 100 (lsr_entry_100) is missing") \
    R(101, Reserved101, lsr_entry_101, "Script run time: reserved entry 101 (lsr_entry_101) is missing") \
    R(102, Reserved102, lsr_entry_102, "Script run time: reserved entry 102 (lsr_entry_102) is missing") \
    R(103, Reserved103, lsr_entry_103, "Script run time: reserved entry 103 (lsr_entry_103) is missing") \
    R(104, Reserved104, lsr_entry_104, "Script run time: reserved entry 104 (lsr_entry_104) is missing") \
    R(105, Reserved105, lsr_entry_105, "Script run time: reserved entry 105 (lsr_entry_105) is missing") \
    R(106, Reserved106, lsr_entry_106, "Script run time: reserved entry 106 (lsr_entry_106) is missing") \
    R(107, Reserved107, lsr_entry_107, "Script run time: reserved entry 107 (lsr_entry_107) is missing") \
    R(108, Reserved108, lsr_entry_108, "Script run time: reserved entry 108 (lsr_entry_108) is missing") \
    R(109, Reserved109, lsr_entry_109, "Script run time: reserved entry 109 (lsr_entry_109) is missing") \
    R(110, Reserved110, lsr_entry_110, "Script run time: reserved entry 110 (lsr_entry_110) is missing") \
    R(111, Reserved111, lsr_entry_111, "Script run time: reserved entry 111 (lsr_entry_111) is missing") \
    R(112, Reserved112, lsr_entry_112, "Script run time: reserved entry 112 (lsr_entry_112) is missing") \
    R(113, Reserved113, lsr_entry_113, "Script run time: reserved entry 113 (lsr_entry_113) is missing") \
    R(114, Reserved114, lsr_entry_114, "Script run time: reserved entry 114 (lsr_entry_114) is missing") \
    R(115, Reserved115, lsr_entry_115, "Script run time: reserved entry 115 (lsr_entry_115) is missing") \
    R(116, Reserved116, lsr_entry_116, "Script run time: reserved entry 116 (lsr_entry_116) is missing") \
    R(117, Reserved117, lsr_entry_117, "Script run time: reserved entry 117 (lsr_entry_117) is missing") \
    X(118, HandleNew, lsr_handle_new, "Script run time: the keeping handle creation entry (lsr_handle_new) is missing") \
    X(119, HandleTarget, lsr_handle_target, "Script run time: the handle target query (lsr_handle_target) is missing") \
    X(120, HandleNewWeak, lsr_handle_new_weak, "Script run time: the naming handle creation entry (lsr_handle_new_weak) is missing") \
    R(121, Reserved121, lsr_entry_121, "Script run time: reserved entry 121 (lsr_entry_121) is missing") \
    R(122, Reserved122, lsr_entry_122, "Script run time: reserved entry 122 (lsr_entry_122) is missing") \
    X(123, HandleFree, lsr_handle_free, "Script run time: the handle release entry (lsr_handle_free) is missing") \
    R(124, Reserved124, lsr_entry_124, "Script run time: reserved entry 124 (lsr_entry_124) is missing") \
    X(125, MethodNameAtAddress, lsr_method_name_at_address, "Script run time: the method look-up by code address (lsr_method_name_at_address) is missing") \
    R(126, Reserved126, lsr_entry_126, "Script run time: reserved entry 126 (lsr_entry_126) is missing") \
    R(127, Reserved127, lsr_entry_127, "Script run time: reserved entry 127 (lsr_entry_127) is missing") \
    R(128, Reserved128, lsr_entry_128, "Script run time: reserved entry 128 (lsr_entry_128) is missing") \
    R(129, Reserved129, lsr_entry_129, "Script run time: reserved entry 129 (lsr_entry_129) is missing") \
    R(130, Reserved130, lsr_entry_130, "Script run time: reserved entry 130 (lsr_entry_130) is missing") \
    R(131, Reserved131, lsr_entry_131, "Script run time: reserved entry 131 (lsr_entry_131) is missing") \
    R(132, Reserved132, lsr_entry_132, "Script run time: reserved entry 132 (lsr_entry_132) is missing") \
    R(133, Reserved133, lsr_entry_133, "Script run time: reserved entry 133 (lsr_entry_133) is missing") \
    R(134, Reserved134, lsr_entry_134, "Script run time: reserved entry 134 (lsr_entry_134) is missing") \
    R(135, Reserved135, lsr_entry_135, "Script run time: reserved entry 135 (lsr_entry_135) is missing") \
    R(136, Reserved136, lsr_entry_136, "Script run time: reserved entry 136 (lsr_entry_136) is missing") \
    R(137, Reserved137, lsr_entry_137, "Script run time: reserved entry 137 (lsr_entry_137) is missing") \
    R(138, Reserved138, lsr_entry_138, "Script run time: reserved entry 138 (lsr_entry_138) is missing") \
    X(139, TypeInstanceSize, lsr_type_instance_size, "Script run time: the instance size query (lsr_type_instance_size) is missing") \
    X(140, TypeFieldRegister, lsr_type_field_register, "Script run time: the field registration entry (lsr_type_field_register) is missing") \
    X(141, TypeFieldCount, lsr_type_field_count, "Script run time: the field count query (lsr_type_field_count) is missing") \
    X(142, TypeFieldAt, lsr_type_field_at, "Script run time: the field description query (lsr_type_field_at) is missing") \
    X(143, ObjectFieldAddress, lsr_object_field_address, "Script run time: the field address query (lsr_object_field_address) is missing") \
    X(144, ObjectInstanceData, lsr_object_instance_data, "Script run time: the instance data query (lsr_object_instance_data) is missing") \
    R(145, Reserved145, lsr_entry_145, "Script run time: reserved entry 145 (lsr_entry_145) is missing") \
    R(146, Reserved146, lsr_entry_146, "Script run time: reserved entry 146 (lsr_entry_146) is missing") \
    R(147, Reserved147, lsr_entry_147, "Script run time: reserved entry 147 (lsr_entry_147) is missing") \
    R(148, Reserved148, lsr_entry_148, "Script run time: reserved entry 148 (lsr_entry_148) is missing") \
    R(149, Reserved149, lsr_entry_149, "Script run time: reserved entry 149 (lsr_entry_149) is missing") \
    R(150, Reserved150, lsr_entry_150, "Script run time: reserved entry 150 (lsr_entry_150) is missing") \
    R(151, Reserved151, lsr_entry_151, "Script run time: reserved entry 151 (lsr_entry_151) is missing") \
    R(152, Reserved152, lsr_entry_152, "Script run time: reserved entry 152 (lsr_entry_152) is missing") \
    R(153, Reserved153, lsr_entry_153, "Script run time: reserved entry 153 (lsr_entry_153) is missing") \
    R(154, Reserved154, lsr_entry_154, "Script run time: reserved entry 154 (lsr_entry_154) is missing") \
    R(155, Reserved155, lsr_entry_155, "Script run time: reserved entry 155 (lsr_entry_155) is missing") \
    X(156, CoreLibrary, lsr_core_library, "Script run time: the core library query (lsr_core_library) is missing") \
    R(157, Reserved157, lsr_entry_157, "Script run time: reserved entry 157 (lsr_entry_157) is missing") \
    R(158, Reserved158, lsr_entry_158, "Script run time: reserved entry 158 (lsr_entry_158) is missing") \
    R(159, Reserved159, lsr_entry_159, "Script run time: reserved entry 159 (lsr_entry_159) is missing") \
    R(160, Reserved160, lsr_entry_160, "Script run time: reserved entry 160 (lsr_entry_160) is missing") \
    R(161, Reserved161, lsr_entry_161, "Script run time: reserved entry 161 (lsr_entry_161) is missing") \
    R(162, Reserved162, lsr_entry_162, "Script run time: reserved entry 162 (lsr_entry_162) is missing") \
    R(163, Reserved163, lsr_entry_163, "Script run time: reserved entry 163 (lsr_entry_163) is missing") \
    R(164, Reserved164, lsr_entry_164, "Script run time: reserved entry 164 (lsr_entry_164) is missing") \
    R(165, Reserved165, lsr_entry_165, "Script run time: reserved entry 165 (lsr_entry_165) is missing") \
    R(166, Reserved166, lsr_entry_166, "Script run time: reserved entry 166 (lsr_entry_166) is missing") \
    R(167, Reserved167, lsr_entry_167, "Script run time: reserved entry 167 (lsr_entry_167) is missing") \
    R(168, Reserved168, lsr_entry_168, "Script run time: reserved entry 168 (lsr_entry_168) is missing") \
    R(169, Reserved169, lsr_entry_169, "Script run time: reserved entry 169 (lsr_entry_169) is missing") \
    X(170, TextFree, lsr_text_free, "Script run time: the text release entry (lsr_text_free) is missing") \
    R(171, Reserved171, lsr_entry_171, "Script run time: reserved entry 171 (lsr_entry_171) is missing") \
    R(172, Reserved172, lsr_entry_172, "Script run time: reserved entry 172 (lsr_entry_172) is missing")
// clang-format on
