/* Preloaded into Cli on X11: records the ramps that the RandR path hands to
 * XRRSetCrtcGamma ("crtc C size S", then red, green and blue on a line each,
 * appended to $ORV_RANDR_RECORD) instead of passing them to the X server.
 * Xvfb's own copy of a ramp cannot be read back: it returns freed memory for
 * parts of it, and a second change may end the server. */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdio.h>
#include <stdlib.h>

static void WriteRamp(FILE* out, const unsigned short* ramp, int size) {
  for (int k = 0; k < size; ++k) fprintf(out, k ? " %u" : "%u", ramp[k]);
  fputc('\n', out);
}

void XRRSetCrtcGamma(Display* display, RRCrtc crtc, XRRCrtcGamma* gamma) {
  (void)display;
  const char* path = getenv("ORV_RANDR_RECORD");
  FILE* out = path ? fopen(path, "a") : NULL;
  if (!out) return;
  fprintf(out, "crtc %lu size %d\n", (unsigned long)crtc, gamma->size);
  WriteRamp(out, gamma->red, gamma->size);
  WriteRamp(out, gamma->green, gamma->size);
  WriteRamp(out, gamma->blue, gamma->size);
  fclose(out);
}
