// The frame recorder: the drawing commands of this frame and of the frame on
// screen, their comparison and the redraw of what changed (see the frames
// section of engine_private.h for the contract).
//
// Redrawing a region: every pixel of it is cleared and drawn again from all
// commands of the frame, in order, so it ends up as a full redraw would leave
// it. Which regions: the two frames are walked side by side, pairing commands
// that draw the same resource; a pair that differs, and a command without a
// partner, adds the boxes of both frames' commands. A pixel outside every
// region is touched by the same equal commands in the same order in both
// frames, so it already shows the new picture.
#include <cstring>

#include "engine/engine_private.h"

namespace {

constexpr int ResyncWindow = 48;          // commands looked ahead to pair the frames again
// Square pixels a region's redraw costs beyond its area (clearing, setting
// up the commands that reach it): two regions whose union is not larger than
// both of them plus this are redrawn as one. Measured on the software
// renderer with a battle of two computers in a window, at a fixed frame time
// so that both runs draw the same frames: four times this cost a fifth more,
// twice it a tenth more, a half or a quarter of it about the same.
constexpr long long RegionOverhead = 4096;
constexpr long long PictureArea = static_cast<long long>(PictureWidth) * PictureHeight;
constexpr long long MaxPartialArea = PictureArea * 11 / 20;  // above this a full redraw is as cheap

// One frame's commands.
struct FrameList {
    FrameCommand commands[MaxFrameCommands];
    int count;
    char text[FrameTextBytes];
    uint32_t textUsed;       // bytes of text stored
    bool clearSet;           // clear colour taken (at the frame's first drawing)
    float clear[3];          // the picture's background colour
    bool complete;           // every drawing of the frame is among the commands
};

// Both frames and what is known of the screen; reset with every GL context.
struct Recorder {
    FrameList lists[2];
    int current;             // lists[current] records this frame; the other one is on screen
    bool open;               // between FrameStart and FrameEnd
    bool started;            // this frame is already on GL, commands [0, drawn) of it
    int drawn;
    uint32_t textReserved;   // bytes of text the command being filled holds
    bool shownValid;         // the picture on screen is the other list drawn in full
    bool keepsPicture;       // the drawing buffer still holds that picture
    bool reuseOff;           // every frame is drawn in full
    PixelBox dirty[MaxDirtyRegions];
    int dirtyCount;
    bool drewRegions;        // the last frame drawn redrew only the dirty regions
    FrameStats stats;
};

Recorder rec;                // about 1.2 MB, zero at start
uint32_t lastSerial = 0;

FrameList& Now() {
    return rec.lists[rec.current];
}

FrameList& Shown() {
    return rec.lists[1 - rec.current];
}

void TakeClear(FrameList& list) {
    if (!list.clearSet) {
        GfxBackgroundColour(list.clear);
        list.clearSet = true;
    }
}

// region: the only pixels the command must reach (null: all of them).
void Execute(const FrameCommand& command, const FrameList& list, const PixelBox* region) {
    if (command.state.kind == CommandText) {
        TextExecute(command, list.text + command.textOffset);
    } else {
        GfxExecute(command, region);
    }
}

// --------------------------------------------------------------- regions --

bool Empty(const PixelBox& b) {
    return b.x0 >= b.x1 || b.y0 >= b.y1;
}

bool Intersects(const PixelBox& a, const PixelBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

PixelBox Union(const PixelBox& a, const PixelBox& b) {
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
            a.y1 > b.y1 ? a.y1 : b.y1};
}

long long Area(const PixelBox& b) {
    return Empty(b) ? 0 : static_cast<long long>(b.x1 - b.x0) * (b.y1 - b.y0);
}

void RemoveRegion(int k) {
    rec.dirty[k] = rec.dirty[--rec.dirtyCount];
}

// Whether redrawing the union of two regions costs no more than both.
bool WorthMerging(const PixelBox& a, const PixelBox& b) {
    return Area(Union(a, b)) <= Area(a) + Area(b) + RegionOverhead;
}

// Adds a box to the regions, merging it with any region it is worth merging
// with; when all slots are taken it joins the region it grows least.
// Regions may overlap: each one is redrawn in full, so overlapping pixels
// just come out the same twice.
void AddDirty(PixelBox box) {
    if (Empty(box)) {
        return;
    }
    for (;;) {
        bool merged = false;
        for (int k = 0; k < rec.dirtyCount; ++k) {
            if (WorthMerging(rec.dirty[k], box)) {
                box = Union(rec.dirty[k], box);
                RemoveRegion(k);
                merged = true;
                break;
            }
        }
        if (merged) {
            continue;
        }
        if (rec.dirtyCount < MaxDirtyRegions) {
            rec.dirty[rec.dirtyCount++] = box;
            return;
        }
        int best = 0;
        long long bestGrowth = -1;
        for (int k = 0; k < rec.dirtyCount; ++k) {
            const long long growth = Area(Union(rec.dirty[k], box)) - Area(rec.dirty[k]);
            if (bestGrowth < 0 || growth < bestGrowth) {
                best = k;
                bestGrowth = growth;
            }
        }
        box = Union(rec.dirty[best], box);
        RemoveRegion(best);
    }
}

// ------------------------------------------------------------ comparison --

bool SameResource(const FrameCommand& a, const FrameCommand& b) {
    return a.state.kind == b.state.kind && a.state.resource == b.state.resource &&
           a.state.texture == b.state.texture;
}

bool SameCommand(const FrameCommand& a, const FrameList& la, const FrameCommand& b, const FrameList& lb) {
    if (std::memcmp(&a.state, &b.state, sizeof(CommandState)) != 0) {
        return false;
    }
    if (a.state.kind != CommandText) {
        return true;
    }
    return a.textLength == b.textLength && std::memcmp(la.text + a.textOffset, lb.text + b.textOffset, a.textLength) == 0;
}

// Fills the regions where the picture of `next` differs from that of `shown`.
void FindChanges(const FrameList& shown, const FrameList& next) {
    rec.dirtyCount = 0;
    int i = 0;
    int j = 0;
    while (i < shown.count && j < next.count) {
        const FrameCommand& a = shown.commands[i];
        const FrameCommand& b = next.commands[j];
        if (SameResource(a, b)) {
            if (!SameCommand(a, shown, b, next)) {
                AddDirty(a.box);
                AddDirty(b.box);
            }
            ++i;
            ++j;
            continue;
        }
        // Commands left out of one frame or added to the other: find the
        // nearest pair of the same resource again.
        int dropped = -1;
        int added = -1;
        for (int d = 1; d <= ResyncWindow; ++d) {
            if (i + d < shown.count && SameResource(shown.commands[i + d], b)) {
                dropped = d;
                break;
            }
            if (j + d < next.count && SameResource(a, next.commands[j + d])) {
                added = d;
                break;
            }
        }
        if (dropped > 0) {
            for (int k = 0; k < dropped; ++k) {
                AddDirty(shown.commands[i + k].box);
            }
            i += dropped;
        } else if (added > 0) {
            for (int k = 0; k < added; ++k) {
                AddDirty(next.commands[j + k].box);
            }
            j += added;
        } else {
            AddDirty(a.box);
            AddDirty(b.box);
            ++i;
            ++j;
        }
    }
    for (; i < shown.count; ++i) {
        AddDirty(shown.commands[i].box);
    }
    for (; j < next.count; ++j) {
        AddDirty(next.commands[j].box);
    }
}

long long DirtyArea() {
    long long area = 0;
    for (int k = 0; k < rec.dirtyCount; ++k) {
        area += Area(rec.dirty[k]);
    }
    return area;
}

// --------------------------------------------------------------- drawing --

void DrawWhole(const FrameList& list) {
    GfxClearPicture(list.clear);
    for (int k = 0; k < list.count; ++k) {
        Execute(list.commands[k], list, nullptr);
    }
}

void DrawRegions(const FrameList& list) {
    for (int r = 0; r < rec.dirtyCount; ++r) {
        const PixelBox region = GfxBeginRegion(rec.dirty[r], list.clear);
        for (int k = 0; k < list.count; ++k) {
            if (Intersects(list.commands[k].box, region)) {
                Execute(list.commands[k], list, &region);
            }
        }
    }
    GfxEndRegion();
}

// The frame just drawn is now the one on screen.
bool Presented() {
    rec.shownValid = Now().complete;
    rec.current = 1 - rec.current;
    return true;
}

}  // namespace

uint32_t NextResourceSerial() {
    if (++lastSerial == 0) {
        lastSerial = 1;
    }
    return lastSerial;
}

void FrameStart() {
    if (!GfxReady()) {
        rec.open = false;
        return;
    }
    // A frame that drew on GL and never ended left an unknown picture.
    if (rec.open && rec.started) {
        rec.shownValid = false;
    }
    FrameList& list = Now();
    list.count = 0;
    list.textUsed = 0;
    list.clearSet = false;
    list.complete = true;
    rec.open = true;
    rec.started = false;
    rec.drawn = 0;
}

FrameCommand* FrameNewCommand(uint32_t textBytes) {
    if (!GfxReady() || textBytes > FrameTextBytes) {
        return nullptr;
    }
    FrameList& list = Now();
    if (!rec.open) {
        // Drawing outside a frame goes to GL at once (FrameCommit).
        list.count = 0;
        list.textUsed = 0;
    } else if (list.count == MaxFrameCommands || list.textUsed + textBytes > FrameTextBytes) {
        FrameFlush();
        list.count = 0;
        list.textUsed = 0;
        list.complete = false;
        rec.drawn = 0;
    }
    FrameCommand* command = &list.commands[list.count];
    std::memset(command, 0, sizeof *command);
    command->textOffset = list.textUsed;
    command->cacheSlot = -1;
    rec.textReserved = textBytes;
    return command;
}

char* FrameTextAt(uint32_t offset) {
    return Now().text + offset;
}

void FrameCommit() {
    FrameList& list = Now();
    const FrameCommand& command = list.commands[list.count];
    if (!rec.open) {
        Execute(command, list, nullptr);
        rec.shownValid = false;
        return;
    }
    TakeClear(list);
    list.textUsed += rec.textReserved;
    ++list.count;
}

void FrameFlush() {
    if (!rec.open || !GfxReady()) {
        return;
    }
    FrameList& list = Now();
    if (!rec.started) {
        TakeClear(list);
        GfxClearPicture(list.clear);
        rec.started = true;
    }
    for (; rec.drawn < list.count; ++rec.drawn) {
        Execute(list.commands[rec.drawn], list, nullptr);
    }
}

void FrameResourceGone() {
    if (rec.open && Now().count > rec.drawn) {
        FrameFlush();
    }
}

void FrameInvalidate() {
    rec.shownValid = false;
}

bool FrameEnd(bool pictureNeeded) {
    if (!rec.open || !GfxReady()) {
        rec.open = false;
        return false;
    }
    rec.drewRegions = false;
    FrameList& list = Now();
    TakeClear(list);
    if (rec.started) {
        FrameFlush();
        rec.open = false;
        ++rec.stats.full;
        return Presented();
    }
    rec.open = false;
    const FrameList& shown = Shown();
    const bool comparable = !rec.reuseOff && rec.shownValid && list.complete && shown.complete &&
                            std::memcmp(list.clear, shown.clear, sizeof list.clear) == 0;
    if (comparable) {
        FindChanges(shown, list);
        if (rec.dirtyCount == 0) {
            if (!pictureNeeded || rec.keepsPicture) {
                ++rec.stats.skipped;
                return false;
            }
        } else if (rec.keepsPicture && DirtyArea() <= MaxPartialArea) {
            DrawRegions(list);
            rec.drewRegions = true;
            ++rec.stats.partial;
            rec.stats.regions += rec.dirtyCount;
            rec.stats.regionArea += DirtyArea();
            return Presented();
        }
    }
    DrawWhole(list);
    ++rec.stats.full;
    return Presented();
}

void FrameReset() {
    rec.open = false;
    rec.started = false;
    rec.drawn = 0;
    rec.shownValid = false;
    rec.keepsPicture = false;
    rec.dirtyCount = 0;
    for (FrameList& list : rec.lists) {
        list.count = 0;
        list.textUsed = 0;
        list.clearSet = false;
        list.complete = false;
    }
}

void FrameSetKeepsPicture(bool keeps) {
    rec.keepsPicture = keeps;
    rec.shownValid = false;
}

// Frames drawn in full still record what is on screen, so reuse can resume
// from the last of them.
void FrameSetReuse(bool reuse) {
    rec.reuseOff = !reuse;
}

int FrameDrawnRegions(PixelBox* out, int max) {
    if (!rec.drewRegions || rec.dirtyCount > max) {
        return 0;
    }
    for (int k = 0; k < rec.dirtyCount; ++k) {
        out[k] = rec.dirty[k];
    }
    return rec.dirtyCount;
}

FrameStats FrameGetStats() {
    return rec.stats;
}

