#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "net/leaderboard.h"

namespace {

constexpr size_t PanelLineSize = 64;  // bytes per row, terminator included

struct PanelRow {
    char text[PanelLineSize];
    bool own;  // the local player's row, highlighted
};

}  // namespace

void DrawLeaderboardPanel(int8_t font, float top, float step, float scale, float r, float g, float b,
                          const std::string& localName) {
    if (font < 0) {
        return;
    }
    // The rows are formatted under the lock and drawn afterwards, so the
    // receive thread never waits for the drawing and nothing is allocated.
    PanelRow rows[LeaderboardMaxEntries];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(leaderboardLock);
        for (const LeaderboardEntry& entry : leaderboard) {
            if (count == LeaderboardMaxEntries) {
                break;
            }
            std::snprintf(rows[count].text, PanelLineSize, "%d.  %-16s  %d W", static_cast<int>(count + 1),
                          entry.name.c_str(), static_cast<int>(entry.wins));
            rows[count].own = !localName.empty() && localName == entry.name;
            ++count;
        }
    }

    // The title and the empty notice are centred by fixed widths, the rows by
    // their character count.
    OBGfxPrint(font, "-- TOP 5 LEADERBOARD --", -(scale * 0.41399997f) * 0.5f, top, scale, r, g, b, 1.0f);
    float y = top - step;
    if (count == 0) {
        OBGfxPrint(font, "No data yet", -(scale * 0.19799998f) * 0.5f, y, scale, 0.6f, 0.6f, 0.6f, 1.0f);
    }
    const float shade = 0.85f;
    for (size_t i = 0; i < count; ++i) {
        const float width = static_cast<float>(std::strlen(rows[i].text)) * 0.018f * scale;
        const bool own = rows[i].own;
        OBGfxPrint(font, rows[i].text, -width * 0.5f, y, scale, own ? r : shade, own ? g : shade, own ? b : shade,
                   1.0f);
        y -= step;
    }
    OBGfxPrint(font, "- - - - - - - - - - - - - - -", -0.13049999f, y + 0.4f * step, 0.5f, r, g, b, 0.5f);
}
