ardour { ["type"] = "dsp", name = "KELO VORO Test Capture", category = "Utility", license = "MIT", author = "KELO Audio",
         description = [[Passes its two channels through and keeps what they carry while the transport rolls, at the
timeline's sample positions, for the plug-in's Ardour tests to read back from its shared memory.]] }

-- Shared memory: slot 1 holds how many frames have been kept (the highest
-- position written, plus one), then each channel's frames from the
-- timeline's sample 0, one channel after the other.
local frames = 0

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

function dsp_init (rate)
  frames = math.floor (10 * rate)
  local shm = self:shmem ()
  shm:allocate (1 + 2 * frames)
  shm:clear ()
end

function dsp_run (ins, outs, n_samples)
  for c = 1, 2 do
    if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
  end
  if not Session:transport_rolling () then return end
  local pos = Session:transport_sample ()
  if pos < 0 or pos >= frames then return end
  local n = math.min (n_samples, frames - pos)
  local shm = self:shmem ()
  for c = 1, 2 do
    ARDOUR.DSP.copy_vector (shm:to_float (1 + (c - 1) * frames + pos), outs[c], n)
  end
  local kept = shm:to_int (0):array ()
  if pos + n > kept[1] then kept[1] = pos + n end
end
