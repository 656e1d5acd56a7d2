ardour { ["type"] = "dsp", name = "KELO VORO Test Notes", category = "Utility", license = "MIT", author = "KELO Audio",
         description = [[One note, held from Start for Length seconds of the transport's time, for the plug-in's Ardour tests.
The note follows the transport's position, so that a freewheeling export plays it at the same sample every time.]] }

-- The note's on and off events fall on the exact samples of its start and
-- end on the timeline; a stop of the transport while it sounds releases it.
local rate = 48000
local sounding = nil

function dsp_params ()
  return { { ["type"] = "input", name = "Note", min = 0, max = 127, default = 33, integer = true },
           { ["type"] = "input", name = "Start", min = 0, max = 600, default = 0.1, unit = "s" },
           { ["type"] = "input", name = "Length", min = 0, max = 600, default = 2.5, unit = "s" } }
end

function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end

function dsp_init (r) rate = r end

function dsp_run (_, _, n_samples)
  local ctrl = CtrlPorts:array ()
  local note = math.floor (ctrl[1] + 0.5)
  local on = math.floor (ctrl[2] * rate + 0.5)
  local off = math.floor ((ctrl[2] + ctrl[3]) * rate + 0.5)
  local events = {}
  for _, e in ipairs (midiin) do events[#events + 1] = { time = e.time, data = e.data } end
  if Session:transport_rolling () then
    local s0 = Session:transport_sample ()
    local s1 = s0 + n_samples
    if sounding and off >= s0 and off < s1 then
      events[#events + 1] = { time = off - s0 + 1, data = { 0x80, sounding, 0 } }
      sounding = nil
    end
    if not sounding and on >= s0 and on < s1 then
      events[#events + 1] = { time = on - s0 + 1, data = { 0x90, note, 100 } }
      sounding = note
    end
  elseif sounding then
    events[#events + 1] = { time = 1, data = { 0x80, sounding, 0 } }
    sounding = nil
  end
  table.sort (events, function (a, b) return a.time < b.time end)
  for i, e in ipairs (events) do midiout[i] = e end
end
