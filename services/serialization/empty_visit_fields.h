#pragma once
// The VisitFields of a class that stores no fields of its own.

template <class Pass> inline void EmptyVisitFields(Pass&) {}
