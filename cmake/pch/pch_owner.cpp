// The one source of the targets that own a precompiled header (cmake/precompiled_headers.cmake):
// the header is all they build.
