// mod_writer.h: writes MOD files from the layout of the format: 20-byte name, 31 sample headers
// of 30 bytes, song length, the 128-entry order table, the tag at 1080, 64-row patterns of
// four-byte cells and the signed 8-bit sample data.
#ifndef ZAVI_TEST_MOD_WRITER_H
#define ZAVI_TEST_MOD_WRITER_H

#include "music_bytes.h"

#include <algorithm>
#include <map>

namespace zavi_test
{
struct ModCell
{
    int period = 0; // Amiga period, 0 none
    int sample = 0; // 1-based, 0 none
    int effect = 0;
    int parameter = 0;
};

struct ModSample
{
    std::vector<int8_t> data;
    int finetune = 0;
    int volume = 64;
    int loopStartWords = 0;
    int loopWords = 0; // 0 or 1: no loop
};

struct ModFile
{
    std::string tag = "M.K.";
    int channels = 4;
    std::vector<ModSample> samples;
    std::vector<int> orders = {0};
    int songLength = -1; // -1: the order count
    // Pattern, row and channel to cell; missing cells are empty.
    std::map<int, std::map<std::pair<int, int>, ModCell>> cells;
    int patterns = 1;

    ModFile &set(int pattern, int row, int channel, ModCell cell)
    {
        cells[pattern][{row, channel}] = cell;
        patterns = std::max(patterns, pattern + 1);
        return *this;
    }

    std::vector<uint8_t> bytes() const
    {
        Writer w;
        w.text("test song", 20);
        for (int i = 0; i < 31; i++)
        {
            const ModSample *s = i < int(samples.size()) ? &samples[size_t(i)] : nullptr;
            w.text("sample", 22);
            w.u16be(s ? unsigned(s->data.size() / 2) : 0);
            w.u8(s ? unsigned(s->finetune) : 0);
            w.u8(s ? unsigned(s->volume) : 0);
            w.u16be(s ? unsigned(s->loopStartWords) : 0);
            w.u16be(s ? unsigned(s->loopWords) : 1);
        }
        w.u8(unsigned(songLength >= 0 ? songLength : int(orders.size())));
        w.u8(127);
        for (int i = 0; i < 128; i++)
        {
            w.u8(i < int(orders.size()) ? unsigned(orders[size_t(i)]) : 0);
        }
        w.text(tag, 4);
        for (int p = 0; p < patterns; p++)
        {
            const auto found = cells.find(p);
            for (int row = 0; row < 64; row++)
            {
                for (int c = 0; c < channels; c++)
                {
                    ModCell cell;
                    if (found != cells.end())
                    {
                        const auto at = found->second.find({row, c});
                        if (at != found->second.end())
                        {
                            cell = at->second;
                        }
                    }
                    w.u8(unsigned((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)));
                    w.u8(unsigned(cell.period & 0xFF));
                    w.u8(unsigned(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
                    w.u8(unsigned(cell.parameter));
                }
            }
        }
        for (const ModSample &s : samples)
        {
            for (int8_t v : s.data)
            {
                w.u8(uint8_t(v));
            }
        }
        return w.data;
    }
};

} // namespace zavi_test

#endif
