/* The Ogg Vorbis decoder itself, from the system's stb_vorbis header, compiled once here. Only
 * ogg_vorbis_decoder.cpp calls it. Data always comes from memory, so the stdio entry points are
 * left out. */
#define STB_VORBIS_NO_STDIO 1
#include <stb/stb_vorbis.h>
