#pragma once

// Decoded frames are a few megabytes each and every slot frees one per frame.
// glibc maps such blocks afresh and gives them back on free, so each frame
// pays for page faults on first touch and an unmapping on the GUI thread.
// Called once at start, before the first frame: freed frame memory then stays
// in the heap and is reused by the next frame of the same size.
void keepFreedFrameMemory();
