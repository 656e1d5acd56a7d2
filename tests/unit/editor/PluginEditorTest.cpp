#include "editor/PluginEditor.h"
#include "presets/Presets.h"
#include "editor/ui/LabeledControls.h"
#include "editor/ui/Theme.h"
#include "processor/ParameterTable.h"

#include "MessagePump.h"
#include "ProcessorHarness.h"
#include "XErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

using harness::dispatchPendingMessages;

namespace
{
std::map<juce::String, float> parameterValues (VoroProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

float plainValue (VoroProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

juce::Label* valueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

kelo::ui::LabeledKnob& knobAt (VoroEditor& editor, size_t index)
{
    return dynamic_cast<kelo::ui::LabeledKnob&> (*editor.controls.at (index));
}

// The grid's cells by rows of nine: what shapes each note, then the output
// and the playing.
const struct { const char* id; const char* caption; } controlTable[] = {
    { "punch", "PUNCH" },   { "punchtime", "P.TIME" }, { "harm", "HARM" },       { "attack", "ATK" },
    { "decay", "DEC" },     { "sustain", "SUS" },      { "release", "REL" },     { "glide", "GLIDE" },
    { "velocity", "VEL" },
    { "drive", "DRIVE" },   { "tone", "TONE" },        { "volume", "VOLUME" },   { "clip", "CLIP" },
    { "mode", "MODE" },     { "transpose", "TRANSP" }, { "fine", "FINE" },       { "bendrange", "BEND" },
};

bool isKnobCell (const char* id) { return parameters::table[parameters::indexOf (id)].unit != parameters::Unit::choice; }

size_t cellOf (VoroEditor& editor, const juce::String& id)
{
    for (size_t i = 0; i < editor.cells.size(); ++i)
        if (editor.cells[i].paramId == id)
            return i;
    throw std::runtime_error ("no cell for " + id.toStdString());
}
} // namespace

TEST (VoroEditor, buildsAControlForEveryParameterInGridOrderAttachedToItsParameter)
{
    VoroProcessor p;
    VoroEditor editor (p);

    ASSERT_EQ (std::size (controlTable), (size_t) parameters::count);
    ASSERT_EQ (editor.cells.size(), std::size (controlTable));
    ASSERT_EQ (editor.controls.size(), std::size (controlTable));

    for (const auto& entry : parameters::table)
        EXPECT_EQ (std::count_if (editor.cells.begin(), editor.cells.end(), [&] (auto& c) { return c.paramId == entry.id; }), 1)
            << entry.id;

    for (size_t i = 0; i < std::size (controlTable); ++i)
    {
        SCOPED_TRACE (controlTable[i].id);
        EXPECT_EQ (editor.cells[i].paramId, controlTable[i].id);
        EXPECT_EQ (editor.cells[i].caption, controlTable[i].caption);
        EXPECT_EQ (editor.cells[i].isChoice, ! isKnobCell (controlTable[i].id));

        if (! isKnobCell (controlTable[i].id))
            continue;

        auto& knob = knobAt (editor, i);
        EXPECT_EQ (knob.getParentComponent(), &editor);
        EXPECT_TRUE (knob.isVisible());
        EXPECT_EQ (knob.label.getText(), controlTable[i].caption);
        EXPECT_FLOAT_EQ ((float) knob.slider.getValue(), plainValue (p, controlTable[i].id));

        // The whole window draws with the editor's look, value boxes included.
        EXPECT_EQ (&knob.slider.getLookAndFeel(), &editor.lnf);
        auto* box = valueBox (knob.slider);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getARGB(), 0x00000000u);
        EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), kelo::ui::mutableTheme().text.getARGB());
    }

    EXPECT_EQ (&editor.getLookAndFeel(), &editor.lnf);
}

// The play mode: a list of its three choices that follows the parameter
// both ways.
TEST (VoroEditor, modeSelectorFollowsTheModeParameter)
{
    VoroProcessor p;
    VoroEditor editor (p);
    const auto cell = cellOf (editor, "mode");

    EXPECT_EQ (editor.cells[cell].caption, "MODE");
    EXPECT_TRUE (editor.cells[cell].isChoice);

    auto* mode = dynamic_cast<LabeledCombo*> (editor.controls[cell].get());
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getParentComponent(), &editor);
    EXPECT_EQ (mode->label.getText(), "MODE");
    EXPECT_EQ (&mode->combo.getLookAndFeel(), &editor.lnf);
    ASSERT_EQ (mode->combo.getNumItems(), 3);
    EXPECT_EQ (mode->combo.getItemText (0), "Poly");
    EXPECT_EQ (mode->combo.getItemText (1), "Mono");
    EXPECT_EQ (mode->combo.getItemText (2), "Legato");
    EXPECT_EQ (mode->combo.getSelectedId(), 1);

    mode->combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (p, "mode"), 2.0f);

    auto* param = p.apvts.getParameter ("mode");
    param->setValueNotifyingHost (param->convertTo0to1 (1.0f));
    dispatchPendingMessages();
    EXPECT_EQ (mode->combo.getSelectedId(), 2);
}

// The clip, a choice of two: a switch that shows the choice in force, flips
// on a click as one host gesture, and follows the host.
TEST (VoroEditor, clipSwitchFollowsTheClipParameter)
{
    VoroProcessor p;
    VoroEditor editor (p);
    const auto cell = cellOf (editor, "clip");

    auto* clip = dynamic_cast<kelo::ui::LabeledSwitch*> (editor.controls[cell].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getParentComponent(), &editor);
    EXPECT_EQ (clip->label.getText(), "CLIP");
    EXPECT_EQ (&clip->button.getLookAndFeel(), &editor.lnf);
    EXPECT_EQ (clip->button.getButtonText(), "Off");
    EXPECT_FALSE (clip->button.getToggleState());

    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    } gestures;
    auto* param = p.apvts.getParameter ("clip");
    param->addListener (&gestures);

    // A click, or the host setting the parameter.
    const struct { bool click; float hostValue; bool soft; } steps[] = {
        { true, 0.0f, true }, { true, 0.0f, false }, { false, 1.0f, true }, { false, 0.0f, false },
    };

    int clicks = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "step " << (&step - steps));
        if (step.click)
        {
            clip->button.triggerClick();
            dispatchPendingMessages();
            ++clicks;
        }
        else
        {
            param->setValueNotifyingHost (step.hostValue);
            dispatchPendingMessages();
        }

        EXPECT_EQ (plainValue (p, "clip"), step.soft ? 1.0f : 0.0f);
        EXPECT_EQ (clip->button.getButtonText(), step.soft ? "Soft" : "Off");
        EXPECT_EQ (clip->button.getToggleState(), step.soft);
    }

    EXPECT_EQ (gestures.begun, clicks);
    EXPECT_EQ (gestures.ended, clicks);
    param->removeListener (&gestures);
}

TEST (VoroEditor, laysOutItsChildrenAt100Percent)
{
    VoroProcessor p;
    VoroEditor editor (p);

    EXPECT_EQ (editor.getWidth(), 720);
    EXPECT_EQ (editor.getHeight(), 400);
    EXPECT_FLOAT_EQ (editor.getLayoutScale(), 1.0f);

    // The browser: previous, the list, next and the menu, over a status line.
    EXPECT_EQ (editor.browser.getBounds(), juce::Rectangle<int> (466, 32, 232, 42));
    EXPECT_EQ (editor.presetBox.getBounds(), juce::Rectangle<int> (20, 0, 162, 28));
    EXPECT_EQ (editor.browser.status.getBounds(), juce::Rectangle<int> (0, 28, 232, 14));
    EXPECT_EQ (editor.meter.getBounds(), juce::Rectangle<int> (410, 24, 52, 44));
    EXPECT_EQ (editor.keyboard.getBounds(), juce::Rectangle<int> (18, 314, 684, 62));

    EXPECT_EQ (editor.clipLamp.getBounds(), juce::Rectangle<int> (375, 24, 28, 44));

    // Nine columns of 76 x 90 cells, the rows 14 apart: PUNCH to VEL, then
    // DRIVE to BEND, the last column free.
    for (size_t i = 0; i < std::size (controlTable); ++i)
    {
        const auto column = (int) i % 9;
        const auto row = (int) i / 9;
        EXPECT_EQ (editor.controls[i]->getBounds(), juce::Rectangle<int> (18 + 76 * column, 80 + 104 * row, 76, 90))
            << controlTable[i].caption;
    }

    for (auto* child : { (juce::Component*) &editor.browser, (juce::Component*) &editor.meter,
                         (juce::Component*) &editor.clipLamp, (juce::Component*) &editor.keyboard })
    {
        EXPECT_EQ (child->getParentComponent(), &editor);
        EXPECT_TRUE (child->isVisible());
        EXPECT_TRUE (child->getTransform().isIdentity());
    }
}

// The user (the corner, the Standalone's window) and the host resize the
// window through its constrainer; whatever they ask for, it stays between
// 75 % and 200 % of 720 x 400, in its 9:5 proportion.
TEST (VoroEditorSize, resizeLimitsAndProportionHoldForOddRequests)
{
    VoroProcessor p;
    VoroEditor editor (p);

    EXPECT_TRUE (editor.isResizable());
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 540);
    EXPECT_EQ (constrainer->getMinimumHeight(), 300);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1440);
    EXPECT_EQ (constrainer->getMaximumHeight(), 800);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.8);

    // Out of proportion, the larger of the two asked dimensions wins.
    const struct { int width, height; int expectedWidth; } requests[] = {
        { 1, 1, 540 },       { 100, 2000, 1440 },  { 539, 300, 540 },    { 721, 401, 720 },    { 1000, 400, 999 },
        { 1080, 600, 1080 }, { 1083, 603, 1080 },  { 1300, 100, 1296 },  { 5000, 5000, 1440 }, { 1441, 801, 1440 },
    };

    for (const auto& r : requests)
    {
        SCOPED_TRACE (testing::Message() << r.width << " x " << r.height);
        editor.setSize (720, 400);
        editor.setBoundsConstrained ({ 0, 0, r.width, r.height });

        EXPECT_EQ (editor.getWidth() * 5, editor.getHeight() * 9); // exactly 9:5
        EXPECT_GE (editor.getWidth(), 540);
        EXPECT_LE (editor.getWidth(), 1440);
        EXPECT_EQ (editor.getWidth(), r.expectedWidth);
        EXPECT_FLOAT_EQ (editor.getLayoutScale(), (float) editor.getWidth() / 720.0f);
    }

    // Dragging the left or top edge keeps the opposite one where it was.
    juce::Rectangle<int> dragged (100, 100, 900, 700);
    constrainer->checkBounds (dragged, { 280, 200, 720, 400 }, {}, true, true, false, false);
    EXPECT_EQ (dragged.getRight(), 1000);
    EXPECT_EQ (dragged.getBottom(), 600);
    EXPECT_EQ (dragged.getWidth() * 5, dragged.getHeight() * 9);
}

// A VST3 host sets the size it settled on with the plug-in directly, and a
// careless one may set any: the design is shown whole, as large as fits, in
// the middle.
TEST (VoroEditorSize, aWindowOfOtherProportionsShowsTheWholeDesignCentred)
{
    VoroProcessor p;
    VoroEditor editor (p);

    const struct { int width, height; float scale; } sizes[] = {
        { 1000, 400, 1.0f }, { 900, 1000, 1.25f }, { 600, 500, 600.0f / 720.0f }, { 3000, 2000, 2.0f },
    };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (testing::Message() << size.width << " x " << size.height);
        editor.setSize (size.width, size.height);
        EXPECT_FLOAT_EQ (editor.getLayoutScale(), size.scale);

        const auto keyboard = editor.getLocalArea (&editor.keyboard, editor.keyboard.getLocalBounds());
        const auto knob = editor.getLocalArea (editor.controls[0].get(), editor.controls[0]->getLocalBounds());
        const auto left = (float) keyboard.getX() - 18.0f * size.scale;
        const auto right = (float) editor.getWidth() - (float) keyboard.getRight() - 18.0f * size.scale;

        EXPECT_NEAR (left, right, 1.5f);
        EXPECT_NEAR ((float) knob.getWidth(), 76.0f * size.scale, 1.0f);
        EXPECT_NEAR ((float) keyboard.getHeight(), 62.0f * size.scale, 1.0f);
    }
}

// A VST3 host's content scale (HiDPI) is applied on top of the user's size,
// with every child's corner still on a whole screen pixel, so that its
// picture is copied without resampling.
TEST (VoroEditorSize, hostContentScaleKeepsTheLayoutAndPutsCornersOnScreenPixels)
{
    VoroProcessor p;
    VoroEditor editor (p);
    editor.setBoundsConstrained ({ 0, 0, 900, 500 });
    ASSERT_FLOAT_EQ (editor.getLayoutScale(), 1.25f);

    for (const auto hostScale : { 1.5f, 1.25f, 2.0f })
    {
        SCOPED_TRACE (hostScale);
        editor.setScaleFactor (hostScale);

        EXPECT_EQ (editor.getWidth(), 900);
        EXPECT_FLOAT_EQ (editor.getLayoutScale(), 1.25f);
        EXPECT_FLOAT_EQ (p.editorScale.load(), 1.25f); // the host's scale is not the user's size

        for (auto* child : editor.getChildren())
        {
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                continue; // the framework's grip, kept in the window's corner

            const auto onScreen = editor.getLocalArea (child, child->getLocalBounds().toFloat()) * hostScale;
            EXPECT_NEAR (onScreen.getX(), std::round (onScreen.getX()), 1.0e-3f);
            EXPECT_NEAR (onScreen.getY(), std::round (onScreen.getY()), 1.0e-3f);
        }
    }
}

// The size the user left the window at comes back with the project.
TEST (VoroEditorSize, reopensAtTheScaleKeptInTheState)
{
    VoroProcessor first;
    juce::MemoryBlock saved;
    {
        VoroEditor editor (first);
        editor.setBoundsConstrained ({ 0, 0, 1080, 600 });
        first.getStateInformation (saved);
    }

    VoroProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());

    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (second.createEditor());
    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 600);

    // Closed and opened again, it stays.
    editor.reset();
    editor.reset (second.createEditor());
    EXPECT_EQ (editor->getWidth(), 1080);
    editor.reset();

    // A state saved without a size (as by an older version) opens at 100 %.
    juce::MemoryOutputStream older;
    second.apvts.copyState().writeToStream (older);
    second.setStateInformation (older.getData(), (int) older.getDataSize());

    editor.reset (second.createEditor());
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 400);
}

// A damaged size in a saved state opens at the nearest allowed one.
TEST (VoroEditorSize, damagedScaleFallsBackToTheNearestAllowedSize)
{
    const struct { juce::var stored; int width; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 720 },
        { 0.0, 540 },
        { 10.0, 1440 },
        { -1.0, 540 },
        { std::numeric_limits<double>::infinity(), 1440 },
        { "huge", 720 },
        { 1.5, 1080 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        VoroProcessor p;
        auto state = p.apvts.copyState();
        state.setProperty ("editorScale", c.stored, nullptr);

        juce::MemoryOutputStream blob;
        state.writeToStream (blob);
        p.setStateInformation (blob.getData(), (int) blob.getDataSize());

        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor());
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight() * 9, c.width * 5);
    }
}

TEST (VoroEditor, keyboardStartsAtNote36WithTwentyPixelKeys)
{
    VoroProcessor p;
    VoroEditor editor (p);

    EXPECT_EQ (editor.keyboard.getLowestVisibleKey(), 36);
    EXPECT_FLOAT_EQ (editor.keyboard.getKeyWidth(), 20.0f);
    EXPECT_EQ (editor.keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);

    // It draws the processor's keyboard state: the painting test sees a held note lit.
}

TEST (VoroEditor, presetSelectorListsTheFactoryPresetsWithIdsFromOne)
{
    VoroProcessor p;
    VoroEditor editor (p);

    const auto& presets = Presets::getFactoryPresets();
    ASSERT_EQ (editor.presetBox.getNumItems(), (int) presets.size());
    ASSERT_EQ (presets.size(), 20u);

    for (int i = 0; i < (int) presets.size(); ++i)
    {
        EXPECT_EQ (editor.presetBox.getItemText (i), presets[(size_t) i].name);
        EXPECT_EQ (editor.presetBox.getItemId (i), i + 1);
    }
}

TEST (VoroEditor, openingSelectsTheCurrentProgramWithoutChangingAnyParameter)
{
    for (int program = 0; program < 4; ++program)
    {
        SCOPED_TRACE (program);
        VoroProcessor p;
        p.setCurrentProgram (program);

        // Move a parameter off the preset, so that re-applying it would show.
        auto* punch = p.apvts.getParameter ("punch");
        punch->setValueNotifyingHost (0.77f);
        const auto before = parameterValues (p);

        VoroEditor editor (p);
        EXPECT_EQ (editor.presetBox.getSelectedId(), program + 1);
        EXPECT_EQ (p.getCurrentProgram(), program);
        EXPECT_EQ (parameterValues (p), before);
    }
}

TEST (VoroEditor, choosingAnItemSelectsThatProgram)
{
    VoroProcessor p;
    p.setCurrentProgram (2);
    VoroEditor editor (p);

    const struct { int itemId; int program; } cases[] = { { 1, 0 }, { 4, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.itemId);
        editor.presetBox.setSelectedId (c.itemId, juce::sendNotificationSync);
        EXPECT_EQ (p.getCurrentProgram(), c.program);

        // The preset's values reach the parameters and, through the attachments, the knobs.
        for (const auto& [id, value] : Presets::getFactoryPresets()[(size_t) c.program].values)
            EXPECT_NEAR (plainValue (p, id), value, 1.0e-4f) << id;

        EXPECT_NEAR (knobAt (editor, 0).slider.getValue(), plainValue (p, "punch"), 1.0e-6);
    }
}

// The window's timer shows a host's program change; nothing else moves.
TEST (VoroEditor, aHostsProgramChangeShowsOnTheNextTick)
{
    VoroProcessor p;
    VoroEditor editor (p);
    EXPECT_EQ (editor.presetBox.getSelectedId(), 0) << "a fresh instance plays no preset";

    p.setCurrentProgram (2);
    const auto values = parameterValues (p);
    dispatchPendingMessages();
    editor.refresh();

    EXPECT_EQ (editor.presetBox.getSelectedId(), 3);
    EXPECT_EQ (editor.presetBox.getText(), "Knock");
    EXPECT_EQ (p.getCurrentProgram(), 2);
    EXPECT_EQ (parameterValues (p), values);
}

// A child that records the look it is told about, to see the editor's
// look-and-feel taken away while it still exists.
struct LookAndFeelProbe : juce::Component
{
    void lookAndFeelChanged() override
    {
        changedWhileOldLookAlive = changedWhileOldLookAlive || (oldLook != nullptr && &getLookAndFeel() != oldLook.get());
    }

    juce::WeakReference<juce::LookAndFeel> oldLook;
    bool changedWhileOldLookAlive = false;
};

TEST (VoroEditor, destructorRemovesTheLookAndFeelBeforeDestroyingIt)
{
    VoroProcessor p;
    LookAndFeelProbe probe;
    auto editor = std::make_unique<VoroEditor> (p);

    editor->addChildComponent (probe);
    probe.oldLook = &editor->lnf;
    ASSERT_EQ (&probe.getLookAndFeel(), &editor->lnf);

    editor.reset();

    EXPECT_TRUE (probe.changedWhileOldLookAlive);
    EXPECT_EQ (probe.oldLook.get(), nullptr);
    EXPECT_EQ (probe.getParentComponent(), nullptr);

    // The shared theme outlives the editor untouched.
    EXPECT_EQ (kelo::ui::mutableTheme().accent.getARGB(), 0xFFE8B24Cu);
    EXPECT_FLOAT_EQ (kelo::ui::mutableTheme().captionSize, 10.0f);
}

// Opening and closing the window again and again while the audio thread
// plays notes through the same keyboard state and meter.
TEST (VoroEditorLifecycle, survivesTwoHundredOpenCloseCyclesWhileAudioRuns)
{
    VoroProcessor p;
    constexpr int blockSize = 256;
    p.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int note = 0;

        while (! stop.load())
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + note % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (note + 20) % 24), blockSize / 2);
            ++note;

            p.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor());
        ASSERT_NE (editor, nullptr);

        // The on-screen keyboard plays into the same state the audio thread drains.
        p.keyboardQueue.noteOn (1, 60 + i % 12, 0.8f);

        dispatchPendingMessages();
        if (i % 20 == 0)
            (void) editor->createComponentSnapshot (editor->getLocalBounds());

        p.keyboardQueue.noteOff (1, 60 + i % 12, 0.0f);
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (std::isfinite (p.meterLevels.output.load()));
}

// The on-screen keyboard and the audio thread meet only through the
// processor's queue and its published keys: a host's note lights its key by
// the editor's next refresh after the block, and a key clicked on the screen
// sounds in the next block.
TEST (VoroEditorKeyboard, hostNotesLightTheirKeysAndClickedKeysSound)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 256);
    VoroEditor editor (p);
    // A click finds only what is in a window on the screen.
    harness::installXErrorHandler();
    editor.setVisible (true);
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    juce::AudioBuffer<float> buffer (2, 256);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 45, 0.8f), 10);
    p.processBlock (buffer, midi);
    EXPECT_FALSE (editor.keyboard.isShownDown (45));
    EXPECT_TRUE (editor.keyboard.showKeysDown());   // the editor's refresh
    EXPECT_TRUE (editor.keyboard.isShownDown (45));

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
    p.processBlock (buffer, midi);
    editor.keyboard.showKeysDown();
    EXPECT_FALSE (editor.keyboard.isShownDown (45));

    // A click on a key: silence before (once the release has run), sound
    // in the very next block.
    midi.clear();
    for (int block = 0; block < 200; ++block)
        p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f);

    const auto key = editor.keyboard.getRectangleForKey (48).getCentre();
    const auto now = juce::Time::getCurrentTime();
    editor.keyboard.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), key,
                                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 &editor.keyboard, &editor.keyboard, now, key, now, 1, false));
    EXPECT_TRUE (editor.keyboard.isShownDown (48));
    p.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.01f);
}

// A full queue drops what does not fit, and the audio thread never waits.
TEST (VoroEditorKeyboard, aFullQueueDropsNotes)
{
    KeyboardQueue queue;
    int taken = 0;
    for (int i = 0; i < KeyboardQueue::capacity + 10; ++i)
        taken += queue.noteOn (1, 40, 1.0f) ? 1 : 0;
    EXPECT_EQ (taken, KeyboardQueue::capacity - 1);   // the fifo keeps one slot free

    int drained = 0;
    queue.drain ([&] (const juce::MidiMessage& m) { drained += m.isNoteOn() ? 1 : 0; });
    EXPECT_EQ (drained, taken);
    EXPECT_TRUE (queue.noteOn (1, 40, 1.0f));
}
