// zavi_system_output.h: what a system plays through. The output in use and the software output
// beside it, the format that the output's init answered, what stands between the mixer and the
// device (down-mixer, resampler, ring buffer), the output's ports, and the output that the host
// asked for, which init makes.
#ifndef ZAVI_SYSTEM_OUTPUT_H
#define ZAVI_SYSTEM_OUTPUT_H

#include "zavi.h"

#include "../foundation/zavi_list.h"

#include <cstdint>

namespace ZAVI
{
class Output;
class OutputSoftware;
class OutputRingBuffer;
class DSPResampler;
class DownMix;
struct PortInfo;

class SystemOutput
{
public:
    // The output in use and its type and plug-in handle; the software output beside it.
    Output *mOutput = nullptr;
    int32_t mOutputType = ZAVI_OUTPUTTYPE_AUTODETECT;
    uint32_t mOutputHandle = 0;
    OutputSoftware *mSoftware = nullptr;

    // The format that the output answered at its init.
    int32_t mOutputBlocks = 0;
    int32_t mOutputAdditionalBlocks = 0;
    int32_t mOutputSpeakerMode = ZAVI_SPEAKERMODE_DEFAULT;
    int32_t mOutputChannels = 0;

    // Between the mixer and the device, each while it is needed.
    DownMix *mDownMix = nullptr;
    DSPResampler *mOutputResampler = nullptr;
    OutputRingBuffer *mOutputRingBuffer = nullptr;

    // The ports opened on the output (PortInfo::node, under Lock::Ports).
    LinkedListNode mPortListHead;
    template <class Visit> void forEachPort(Visit &&visit) const
    {
        for (LinkedListNode *node = mPortListHead.getNext(); node != &mPortListHead; node = node->getNext())
        {
            visit(node->getDataAs<PortInfo>());
        }
    }
    void addPort(LinkedListNode &node) { node.addBefore(&mPortListHead); }

    // What System::setOutput and setOutputByPlugin asked for.
    int32_t mRequestedOutputType = ZAVI_OUTPUTTYPE_AUTODETECT;
    uint32_t mRequestedOutputHandle = 0;

    ZAVI_RESULT releaseOutputResampler();
    void releaseOutputRingBuffer();
    ZAVI_RESULT releaseDownMix();
    // The output goes; its type stays, so that the next init makes the same output again, but
    // not its handle, since plug-in handles do not outlive the factory, which close frees.
    void releaseOutput();

protected:
    // Keeps what the output's init answered: the blocks given back, its speaker mode and channels.
    void noteOutputFormat(int32_t blocks, int32_t additional, const Output &output);
    // The output taken into use, or none.
    void useOutput(Output *output, int32_t type, uint32_t handle)
    {
        mOutput = output;
        mOutputType = type;
        mOutputHandle = handle;
    }
};

} // namespace ZAVI

#endif
