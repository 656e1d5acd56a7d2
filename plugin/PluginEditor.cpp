/*
 * Builds the plug-in window from one table: the constructor turns each row into a control for its
 * parameter, and resized() places the controls by their position in that table, so row order is
 * screen order. Preset choices reach the processor as program numbers, and a timer keeps the
 * window redrawn while it is open.
 */
#include "PluginEditor.h"

#include "Presets.h"
#include "ui/LabeledControls.h"
#include "ui/Theme.h"

VoroEditor::VoroEditor (VoroProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      meter (p.meterLevels, kelo::ui::MeterComponent::Mode::output, "OUT"),
      keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // Installed first: every child added below draws with it.
    setLookAndFeel (&lnf);

    cells = {
        { "punch", "PUNCH", false },
        { "harm", "HARM", false },
        { "attack", "ATK", false },
        { "decay", "DEC", false },
        { "sustain", "SUS", false },
        { "release", "REL", false },
        { "glide", "GLIDE", false },
        { "drive", "DRIVE", false },
        { "volume", "VOLUME", false },
        { "mode", "MODE", true },
    };

    for (const auto& cell : cells)
    {
        std::unique_ptr<juce::Component> control;

        if (cell.isChoice)
            control = std::make_unique<LabeledCombo> (processorRef.apvts, cell.paramId, cell.caption);
        else
            control = std::make_unique<kelo::ui::LabeledKnob> (processorRef.apvts, cell.paramId, cell.caption);

        addAndMakeVisible (*control);

        // Built before it had a parent, the control made its slider's value box
        // in the default look's colours; give it the editor's.
        control->sendLookAndFeelChange();

        controls.push_back (std::move (control));
    }

    addAndMakeVisible (presetBox);
    presetBox.clear (juce::dontSendNotification);

    const auto& presets = Presets::getFactoryPresets();
    // Item ids are the preset index plus one, because a combo box keeps id 0 for no selection:
    // preset 0 has id 1, and the handler subtracts the one again.
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, (int) i + 1);

    // Selected before the handler exists: opening the window never changes the program.
    presetBox.setSelectedId (processorRef.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.onChange = [this]
    {
        const auto id = presetBox.getSelectedId();
        if (id > 0)
            processorRef.setCurrentProgram (id - 1);
    };

    addAndMakeVisible (meter);

    keyboard.setKeyWidth (20.0f);
    keyboard.setLowestVisibleKey (36);
    addAndMakeVisible (keyboard);

    startTimer (66);
    // Setting the size calls resized() at once, so it comes after the controls exist; any earlier,
    // the grid would be laid out empty.
    setSize (720, 400);
}

VoroEditor::~VoroEditor()
{
    stopTimer();
    // The look is a member and is destroyed before the controls, which are declared ahead of it,
    // so it is detached while everything still exists.
    setLookAndFeel (nullptr);
}

void VoroEditor::timerCallback()
{
    // Repainting the editor redraws its children as well, the meter included, about 15 times a
    // second at 66 ms.
    repaint();
}

void VoroEditor::resized()
{
    auto r = getLocalBounds().reduced (18);

    auto header = r.removeFromTop (56);
    header.removeFromLeft (250); // brand, title and tagline are painted here

    presetBox.setBounds (header.removeFromRight (160).reduced (4, 14));
    meter.setBounds (header.removeFromRight (60).reduced (4, 6));

    keyboard.setBounds (r.removeFromBottom (74).reduced (0, 6));
    r.removeFromTop (6);

    // At the 720 by 400 size, 684 pixels remain across, which gives 7 columns: seven controls in
    // the first row and three in the second. At least one column is kept, since the count divides
    // the index below.
    const auto columns = juce::jmax (1, r.getWidth() / cellWidth);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto index = (int) i;
        controls[i]->setBounds (r.getX() + (index % columns) * cellWidth,
                                r.getY() + (index / columns) * cellHeight,
                                cellWidth, cellHeight);
    }
}

void VoroEditor::paint (juce::Graphics& g)
{
    const auto& t = kelo::ui::mutableTheme();
    const auto width = (float) getWidth();

    g.fillAll (t.background);

    // A radial glow: its centre lies at half the width, 110 pixels down, and it fades to nothing
    // 270 pixels away.
    g.setGradientFill (juce::ColourGradient (t.teal.withAlpha ((juce::uint8) 0x1a), 0.5f * width, 110.0f,
                                             t.background.withAlpha ((juce::uint8) 0), 0.5f * width, 380.0f,
                                             true));
    g.fillRect (getLocalBounds());

    g.setColour (t.accent);
    g.setFont (kelo::ui::monoFont (t.captionSize + 1.0f, false));
    g.drawText ("KELO", juce::Rectangle<float> (20.0f, 16.0f, 60.0f, 14.0f), juce::Justification::left, true);

    g.setColour (t.text);
    g.setFont (kelo::ui::sansFont (t.titleSize, true));
    g.drawText ("VORO", juce::Rectangle<float> (20.0f, 28.0f, 380.0f, 30.0f), juce::Justification::left, true);

    g.setColour (t.textFaint);
    g.setFont (kelo::ui::sansFont (t.captionSize + 1.0f, false));
    g.drawText ("Pure sub bass", juce::Rectangle<float> (20.0f, 58.0f, 380.0f, 16.0f), juce::Justification::left,
                true);
}
