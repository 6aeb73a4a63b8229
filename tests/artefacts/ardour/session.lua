-- Drives Ardour's headless Lua session tool for the DAW check (plays_in_ardour.py).
--   ardour7-lua session.lua create DIR NAME FORMAT   new session, recorded region, notes, settings, save
--   ardour7-lua session.lua reload DIR NAME FORMAT   open the saved session, report the values, save
-- Lines starting with a capitalised keyword are read by the driver; anything else is Ardour's chatter.

local mode, dir, name, format = arg[1], arg[2], arg[3], arg[4]
local pluginName = "Quince Lantern Cloister"
local trackName = "Cloister"
local pluginType = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local noGroup = PBD.GroupControlDisposition.NoGroup

local function fail(message)
	print("FAIL " .. message)
	os.exit(3)
end

local function runCycles(count)
	if not ARDOUR.LuaAPI.wait_for_process_callback(count, 10000) then fail("the engine stopped processing") end
end

-- The plug-in's controls as Ardour holds them, by their displayed names.
local function controlsOf(insert)
	local controls = {}
	local automatable = insert:to_automatable()
	for parameter in automatable:all_automatable_params():iter() do
		local control = automatable:automation_control(parameter, false)
		if not control:isnil() then
			controls[control:name()] = control
		end
	end
	return controls
end

local function report(label, controls)
	for parameterName, control in pairs(controls) do
		print(string.format("VALUE %s %s=%.6g", label, parameterName, control:get_value()))
	end
end

local function findInsert()
	local track = Session:route_by_name(trackName)
	if track:isnil() then fail("no track " .. trackName) end
	local processor = track:nth_plugin(0)
	if processor:isnil() then fail("the track has no instrument") end
	return track, processor:to_insert()
end

-- Ardour 7.3's Lua API cannot create an empty MIDI region, so one is recorded: a note from the
-- virtual keyboard port into the armed track. Its notes are then replaced by exact ones.
local function recordRegion(track, seconds)
	local keyboard = nil
	local _, ports = AudioEngine:get_ports(ARDOUR.DataType("midi"), ARDOUR.PortList())
	for port in ports[2]:iter() do
		if port:name() == "x-virtual-keyboard" then keyboard = port:to_asyncmidiport() end
	end
	ports = nil
	if keyboard == nil or keyboard:isnil() then fail("no virtual keyboard port") end
	if track:input():nth(0):connect(keyboard:name()) ~= 0 then fail("cannot connect the keyboard") end

	Session:set_control(track:rec_enable_control(), 1, noGroup)
	Session:maybe_enable_record(false)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	sleep(0.3)
	local function send(bytes)
		local parser = ARDOUR.RawMidiParser()
		for _, byte in ipairs(bytes) do parser:process_byte(byte) end
		keyboard:write(parser:midi_buffer(), parser:buffer_size(), 0)
	end
	send({0x90, 48, 64})
	sleep(0.2)
	send({0x80, 48, 0})
	sleep(seconds)
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep(1)
	Session:disable_record(false, false)
	Session:set_control(track:rec_enable_control(), 0, noGroup)
	track:input():nth(0):disconnect_all()
	keyboard = nil

	local recorded = {}
	for region in track:to_track():playlist():region_list():iter() do recorded[#recorded + 1] = region end
	if #recorded ~= 1 then fail("recording made " .. #recorded .. " regions") end
	return recorded[1]:to_midiregion()
end

-- notes: {channel, start beat, length in beats, note, velocity}
local function replaceNotes(region, notes)
	local model = region:model()
	local command = model:new_note_diff_command("notes")
	for note in ARDOUR.LuaAPI.note_list(model):iter() do command:remove(note) end
	for _, n in ipairs(notes) do
		command:add(ARDOUR.LuaAPI.new_noteptr(n[1], Temporal.Beats(n[2], 0), Temporal.Beats(n[3], 0), n[4], n[5]))
	end
	model:apply_command(Session, command)
	print("REGION " .. region:position():str() .. " " .. region:start():str() .. " " .. region:length():str())
	for note in ARDOUR.LuaAPI.note_list(model):iter() do
		print(string.format("NOTE %s %s %d", note:time():str(), note:length():str(), note:note()))
	end
end

if mode == "create" then
	if create_session(dir, name, 44100) == nil then fail("cannot create the session") end
	local info = ARDOUR.LuaAPI.new_plugin_info(pluginName, pluginType)
	if info:isnil() then fail("Ardour does not list the " .. format .. " plug-in") end
	local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
		ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, info, nil, nil, 1, trackName,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:size() ~= 1 then fail("cannot add the track") end
	tracks = nil
	info = nil
	local track, insert = findInsert()
	runCycles(20)
	report("start", controlsOf(insert))

	local region = recordRegion(track, 4.5)
	-- 120 beats a minute: a three-note chord from 1 s to 2 s, then one note from 2.5 s to 3 s.
	replaceNotes(region, {{0, 2, 2, 60, 100}, {0, 2, 2, 64, 100}, {0, 2, 2, 67, 100}, {0, 5, 1, 72, 100}})
	region = nil

	local controls = controlsOf(insert)
	for setting in string.gmatch(arg[5] or "", "[^;]+") do
		local parameterName, value = string.match(setting, "^(.-)=(.*)$")
		if controls[parameterName] == nil then fail("no control named " .. parameterName) end
		controls[parameterName]:set_value(tonumber(value), noGroup)
	end
	-- The host hands a change to the plug-in in its next cycle; let a few pass before saving.
	runCycles(20)
	report("set", controls)
	controls = nil

	local range = Session:locations():session_range_location()
	print("RANGE " .. range:start():str() .. " " .. range:_end():str())
	range = nil
	insert = nil
	track = nil
	collectgarbage()
	Session:save_state("", false, false, false, false, false)
	print("SAVED")
elseif mode == "reload" then
	if load_session(dir, name) == nil then fail("cannot load the session") end
	local _, insert = findInsert()
	runCycles(20)
	report("reload", controlsOf(insert))
	insert = nil
	_ = nil
	collectgarbage()
	-- Saving again asks the reloaded plug-in for its state, which the driver reads back.
	Session:save_state("", false, false, false, false, false)
	print("RELOADED")
else
	fail("unknown mode " .. tostring(mode))
end
close_session()
