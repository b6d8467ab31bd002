// Compiled by the build_guard tests and never linked: one header of the
// desktop stack, named by DESKTOP_HEADER, in a given layer's include context.
#include DESKTOP_HEADER

int desktop_header_probe = 0;
