#pragma once
// The serialization pass machinery: six passes that run a class's VisitFields members.
//
//   SchemaPass         records field names, type names, leaf sizes, flags and versions (TypeTree)
//   NativeReadPass     reads the binary form of this byte order
//   SwappedReadPass    reads the binary form of the other byte order
//   NativeWritePass    writes the binary form
//   TolerantReadPass   reads data stored under another TypeTree, field by field by name
//   ReferenceRemapPass hands every object reference to a remapper
//
// A class writes one VisitFields per pass (or a template over the binary passes), calling its base
// first and then its own fields in one fixed order. Example (the texts are the caller's):
//
//   struct Spot {
//       int32_t count = 0;
//       float weight = 1.0f;
//       std::vector<float> samples;
//
//       void VisitFields(SchemaPass& pass) {
//           pass.BeginField("Base", "Spot", this, 0);
//           pass.SetVersion(2);
//           pass.BeginField("count", "int", &count, 0);   pass.SetLeafByteSize(4); pass.EndField();
//           pass.BeginField("weight", "float", &weight, 0); pass.SetLeafByteSize(4); pass.EndField();
//           pass.BeginField("samples", "vector", &samples, 1);
//           pass.BeginArray("Array", &samples, 1);
//           pass.BeginField("data", "float", nullptr, 0); pass.SetLeafByteSize(4); pass.EndField();
//           pass.EndArray();
//           pass.EndField();
//           pass.EndField();
//       }
//       template <class Binary> void VisitBinary(Binary& pass) {   // native and swapped reads
//           pass.Read(count);
//           pass.Read(weight);
//           uint32_t n;
//           if (pass.ReadArrayCount(n, 4)) {
//               samples.resize(n);
//               if (Binary::kSwapsBytes) pass.ReadSwappedArray(samples.data(), n, 4);
//               else pass.ReadBlock(samples.data(), n * 4);    // same layout: one bulk copy
//           }
//       }
//       void VisitFields(NativeReadPass& pass) { VisitBinary(pass); }
//       void VisitFields(SwappedReadPass& pass) { VisitBinary(pass); }
//       void VisitFields(NativeWritePass& pass) {
//           pass.Write(count);
//           pass.Write(weight);
//           pass.Write(static_cast<uint32_t>(samples.size()));
//           pass.WriteBlock(samples.data(), samples.size() * 4);
//       }
//       void VisitFields(TolerantReadPass& pass) {                 // fields as in tolerant_field.h
//           VisitTolerantField(pass, "Base", "Spot", this, [&] {
//               pass.SetVersion(2);
//               VisitTolerantField(pass, "count", "int", &count, [&] { pass.ReadInt32(count); });
//               ...weight the same way with ReadFloat...
//               ...samples: its in-place read follows the array protocol of tolerant_read_pass.h...
//           });
//       }
//       void VisitFields(ReferenceRemapPass&) {}
//   };
//
// Rules every visitor keeps (the binary form is what the schema says, so data can be read by name):
//   - After a run of 1-byte fields, after every string and every byte array, align to 4 in every
//     pass (SchemaPass::Align, NativeReadPass::Align, NativeWritePass::Align, ...).
//   - Array counts read from a stream go through ReadArrayCount before anything is resized.
//   - A reference is stored as two 32-bit integers {file id, path id} (stored_reference.h).
//   - Transfer flags: kTransferMapReferences (0x1), kTransferOtherByteOrder (0x200),
//     kTransferSkipOwnerBackReferences (0x4000).

#include "services/serialization/buffered_reader.h"
#include "services/serialization/buffered_writer.h"
#include "services/serialization/empty_visit_fields.h"
#include "services/serialization/field_rename_registry.h"
#include "services/serialization/native_read_pass.h"
#include "services/serialization/native_write_pass.h"
#include "services/serialization/reference_remap_pass.h"
#include "services/serialization/schema_pass.h"
#include "services/serialization/stored_reference.h"
#include "services/serialization/swapped_read_pass.h"
#include "services/serialization/tolerant_field.h"
#include "services/serialization/tolerant_read_pass.h"
#include "services/serialization/transfer_flags.h"
#include "services/serialization/type_tree.h"
