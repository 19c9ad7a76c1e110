#pragma once
// A file name made from a stem and an extension, as the engine's lookups build the names of
// optional files. A template over the string type, so that this folder stays below the memory
// system that defines the engine's strings.

// Appends '.' and the extension (given without its dot). A path already ending in '.' gets no
// second one; an empty or null extension leaves the path as it is.
template <class String> void AppendPathExtension(String& path, const char* extension) {
    if (extension == nullptr || *extension == '\0')
        return;
    if (path.empty() || path.back() != '.')
        path.push_back('.');
    path.append(extension);
}
