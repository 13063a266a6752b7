#pragma once

// The resource library beside the programs: product texts and the configuration
// program's drawings by number. Loaded with dlopen by path; every entry point is a
// plain C function so the programs bind it by name.

#ifdef __cplusplus
extern "C" {
#endif

// The server and the configuration program use some numbers for different
// texts, so each has its own table.
enum QuorilTable { QuorilServerTable = 0, QuorilProgramTable = 1 };

// Copies string `id` of `table` (UTF-8, terminated, cut to fit) into `buffer`
// and returns its full length in bytes; returns -1 when there is no such string.
int QuorilLoadString(int table, unsigned id, char* buffer, int size);

// Copies picture `id` of the configuration program (bitmaps and button pictures,
// each an SVG document in UTF-8, terminated, cut to fit) into `buffer` and returns
// its full length in bytes; -1 when there is no such picture. A null buffer or a
// size of 0 asks for the length alone.
int QuorilLoadPicture(unsigned id, char* buffer, int size);

// The same for the drawing (SVG) that movie `id` shows; the program's native view
// for that movie draws its texts over it.
int QuorilLoadMovie(unsigned id, char* buffer, int size);

#ifdef __cplusplus
}
#endif
