-- The plug-in's Ardour tests drive Ardour's headless Lua interpreter
-- (ardourN-lua) with this script:
--
--   ardourN-lua voro-session.lua <session folder> <step> [<step> ...]
--
-- Each step prints what it finds on lines of tab-separated fields, which the
-- test reads; the last line is "DONE", or "FAILED <step>: <reason>" at the
-- first step that fails (Ardour 8's Lua has no os.exit, and ardourN-lua's
-- status says little: the test goes by these lines).
--
-- Steps:
--   new                           a new session "voro" in the folder: Ardour's dummy backend, 48 kHz, 1024 frames
--   open                          the session "voro" saved in the folder
--   open-track:<session>:<track>  a session of another name saved in the folder: the plug-in on its track <track>
--                                 gets the test notes before it and the capture after it
--   plugins                       PLUGIN <type> <name> <maker> <category> <instrument> <unique id> <path>, for every
--                                 plug-in Ardour lists
--   add:<lv2|vst3>:<URI or name>  a MIDI track "KELO VORO": the test notes (voro-notes.lua), the plug-in, the capture
--                                 (voro-capture.lua)
--   controls                      CONTROL <parameter id> <name> <lower> <upper> <default> <value>, for every control
--                                 of the plug-in that Ardour shows (none named "hidden")
--   set:<control>=<value>         a control set through Ardour's control for it, in Ardour's units for it
--   automate:<control>:<t>=<v>,…  automation points (seconds, value) on a control, played back
--   presets                       PRESET <label> <uri>, the plug-in's presets in Ardour's list of them
--   find-preset:<label>           FOUND <label> <uri> when Ardour finds a preset of that name on the plug-in
--   preset:<label>                the preset loaded (PRESET-LOADED <label> <uri>)
--   play:<file>:<seconds>         the transport rolled from 0 for <seconds>; what the plug-in played (the capture
--                                 after it kept it) written to <file>, WAV, 32-bit float (PLAYED <file>)
--   save                          the session saved (SAVED <folder>)
--
-- Sound is captured in the track rather than exported: Ardour 7.3's export
-- corrupts its heap in about one run in four when started from ardour-lua
-- (with no track at all, too).
io.stdout:setvbuf ("line")

local folder = arg[1]
local rate = 48000
local captureFrames = 10 * rate -- as voro-capture.lua keeps
local insert, notes, capture

local function fields (...)
  local t = {}
  for i, v in ipairs ({ ... }) do t[i] = tostring (v) end
  io.stdout:write (table.concat (t, "\t"), "\n")
end

local function number (v)
  return string.format ("%.9g", v)
end

local function plugin ()
  return insert:to_insert ():plugin (0)
end

-- One of the test's Lua processors (`script` in the scripts folder), put on
-- the route at `index`.
local function addTestProcessor (route, name, script, index)
  local p = ARDOUR.LuaAPI.new_luaproc (Session, name)
  assert (not p:isnil (), "no Lua processor " .. name .. " (" .. script .. " in the scripts folder)")
  assert (route:add_processor_by_index (p, index, nil, true) == 0, name .. " could not be added")
  return p
end

local function startEngine ()
  local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
  assert (backend, "no dummy backend")
  -- Faster than real time: the capture needs no sound card's pace.
  assert (backend:set_driver ("10x Speed") == 0, "the dummy backend has no driver 10x Speed")
  assert (backend:set_buffer_size (1024) == 0, "the dummy backend refuses 1024 frames")
end

-- The plug-in's controls as Ardour shows them.
local function controls ()
  local list = {}
  local automatable = insert:to_automatable ()
  for p in automatable:all_automatable_params ():iter () do
    local c = automatable:automation_control (p, false)
    if not c:isnil () and c:name () ~= "hidden" then
      list[#list + 1] = { id = p:id (), control = c }
    end
  end
  return list
end

local function control (name)
  for _, c in ipairs (controls ()) do
    if c.control:name () == name then return c.control end
  end
  error ("no control named " .. name)
end

local function wait (condition, what)
  local t = 0
  while not condition () do
    assert (t < 60, "the transport did not " .. what)
    sleep (0.005)
    t = t + 0.005
  end
end

local steps = {}

function steps.new ()
  startEngine ()
  assert (create_session (folder, "voro", rate), "could not create a session in " .. folder)
end

function steps.open ()
  startEngine ()
  assert (load_session (folder, "voro"), "could not open the session in " .. folder)
  local r = Session:route_by_name ("KELO VORO")
  assert (not r:isnil (), "no track KELO VORO")
  local i = 0
  while not r:nth_plugin (i):isnil () do
    local p = r:nth_plugin (i)
    local name = p:to_insert ():plugin (0):name ()
    if name == "KELO VORO Test Notes" then
      notes = p
    elseif name == "KELO VORO Test Capture" then
      capture = p
    else
      insert = p
    end
    i = i + 1
  end
  assert (insert and notes and capture, "the track holds no plug-in, test notes and capture")
  fields ("INSERT", plugin ():name (), plugin ():maker (), plugin ():unique_id ())
end

function steps.openTrack (name, track)
  startEngine ()
  assert (load_session (folder, name), "could not open the session " .. name .. " in " .. folder)
  local r = Session:route_by_name (track)
  assert (not r:isnil (), "no track " .. track)
  insert = r:nth_plugin (0)
  assert (not insert:isnil (), "no plug-in on the track " .. track)
  -- The plug-in first of the processors a user sees, the capture after it.
  capture = addTestProcessor (r, "KELO VORO Test Capture", "voro-capture.lua", 1)
  notes = addTestProcessor (r, "KELO VORO Test Notes", "voro-notes.lua", 0)
  fields ("INSERT", plugin ():name (), plugin ():maker (), plugin ():unique_id ())
end

function steps.plugins ()
  for p in ARDOUR.LuaAPI.list_plugins ():iter () do
    fields ("PLUGIN", ARDOUR.PluginType.name (p.type, true), p.name, p.creator, p.category, p:is_instrument (),
            p.unique_id, p.path)
  end
end

function steps.add (kind, id)
  local ptype = kind == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
  insert = ARDOUR.LuaAPI.new_plugin (Session, id, ptype, "")
  assert (not insert:isnil (), "Ardour has no " .. kind .. " plug-in " .. id)
  local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                         ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (),
                                         nil, nil, 1, "KELO VORO", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true, false)
  assert (tracks:size () == 1, "no MIDI track")
  local t = tracks:front ()
  -- Each goes on top of the ones before: the notes, the plug-in, the capture.
  capture = addTestProcessor (t, "KELO VORO Test Capture", "voro-capture.lua", 0)
  assert (t:add_processor_by_index (insert, 0, nil, true) == 0, "the plug-in could not be added")
  notes = addTestProcessor (t, "KELO VORO Test Notes", "voro-notes.lua", 0)
  fields ("INSERT", plugin ():name (), plugin ():maker (), plugin ():unique_id ())
end

function steps.controls ()
  for _, c in ipairs (controls ()) do
    local d = c.control:desc ()
    fields ("CONTROL", c.id, c.control:name (), number (d.lower), number (d.upper), number (d.normal),
            number (c.control:get_value ()))
  end
end

function steps.set (name, value)
  local c = control (name)
  c:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
  fields ("SET", name, number (c:get_value ()))
end

function steps.automate (name, points)
  local c = control (name)
  local list = c:alist ()
  list:clear_list ()
  for t, v in points:gmatch ("([^=,]+)=([^,]+)") do
    list:add (Temporal.timepos_t (math.floor (tonumber (t) * rate + 0.5)), tonumber (v), false, false)
  end
  c:set_automation_state (ARDOUR.AutoState.Play)
  fields ("AUTOMATED", name, list:size ())
end

function steps.presets ()
  for p in plugin ():get_info ():get_presets ():iter () do
    fields ("PRESET", p.label, p.uri)
  end
end

function steps.findPreset (label)
  local p = plugin ():preset_by_label (label)
  if p and p.valid then fields ("FOUND", p.label, p.uri) end
end

function steps.preset (label)
  local p = plugin ():preset_by_label (label)
  assert (p and p.valid, "no preset " .. label)
  assert (plugin ():load_preset (p), "the preset " .. label .. " did not load")
  fields ("PRESET-LOADED", p.label, p.uri)
end

function steps.play (path, seconds)
  local length = math.floor (tonumber (seconds) * rate + 0.5)
  assert (length <= captureFrames, "longer than the capture keeps")
  local shm = capture:to_insert ():plugin (0):to_luaproc ():shmem ()
  Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  wait (function () return Session:transport_sample () == 0 and not Session:transport_rolling () end, "go to 0")
  shm:clear ()
  Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  wait (function () return shm:to_int (0):array ()[1] >= length end, "roll")
  Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait (function () return not Session:transport_rolling () end, "stop")

  local left, right = shm:to_float (1):array (), shm:to_float (1 + captureFrames):array ()
  local file = assert (io.open (path, "wb"))
  local bytes = 8 * length
  file:write ("RIFF", string.pack ("<I4", 36 + bytes), "WAVE",
              "fmt ", string.pack ("<I4I2I2I4I4I2I2", 16, 3, 2, rate, rate * 8, 8, 32),
              "data", string.pack ("<I4", bytes))
  local chunk = {}
  for i = 1, length do
    chunk[#chunk + 1] = string.pack ("<ff", left[i], right[i])
    if #chunk == 4096 then
      file:write (table.concat (chunk))
      chunk = {}
    end
  end
  file:write (table.concat (chunk))
  file:close ()
  fields ("PLAYED", path)
end

function steps.save ()
  assert (Session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")
  fields ("SAVED", folder)
end

-- A step's name, then its arguments: the first "=" splits set's, the first
-- ":" automate's, the last ":" play's, every ":" the others' up to the last
-- argument, which keeps the rest (a URI has colons).
local function parse (step)
  local name, rest = step:match ("^([%w-]+):?(.*)$")
  if name == "set" then return name, { rest:match ("^(.-)=(.*)$") } end
  if name == "automate" then return name, { rest:match ("^(.-):(.*)$") } end
  if name == "play" then return name, { rest:match ("^(.*):([^:]*)$") } end
  if name == "add" then return name, { rest:match ("^([^:]*):(.*)$") } end
  if name == "open-track" then return name, { rest:match ("^([^:]*):(.*)$") } end
  if rest == "" then return name, {} end
  return name, { rest }
end

for i = 2, #arg do
  local name, args = parse (arg[i])
  local f = steps[name == "find-preset" and "findPreset" or name == "open-track" and "openTrack" or name]
  local ok, err = pcall (function ()
    assert (f, "no such step")
    f (table.unpack (args))
  end)
  if not ok then
    fields ("FAILED " .. arg[i] .. ": " .. tostring (err))
    return
  end
end
fields ("DONE")
