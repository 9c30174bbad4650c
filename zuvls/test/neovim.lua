-- Neovim's own LSP client (0.7: vim.lsp.start_client and vim.lsp.buf_attach_client) started on
-- a .zuv file by the configuration of neovim_init.lua: the test waits for the diagnostics,
-- reads them back and asks for the definition of a GOTO target; then types a typo and finds the
-- other lines still analysed, and asks for completion and the call hierarchy. ZUV_FILE is the
-- program.
local file = assert(os.getenv('ZUV_FILE'), 'set ZUV_FILE')

local failures = 0
local function check(ok, what, detail)
  io.stdout:write((ok and 'ok: ' or 'FAILED: ') .. what .. ((not ok and detail) and (': ' .. detail) or '') .. '\n')
  if not ok then failures = failures + 1 end
end

local ok, err = pcall(function()
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  check(vim.bo.filetype == 'zuv', 'the filetype of a .zuv file is zuv')
  local client_id = vim.g.zuvls_test_client  -- set by neovim_init.lua when it starts the client
  check(client_id ~= nil, 'the client started')

  local got = vim.wait(60000, function() return #vim.diagnostic.get(0) >= 2 end, 20)
  check(got, 'diagnostics arrived')
  local diagnostics = vim.diagnostic.get(0)
  table.sort(diagnostics, function(a, b) return a.lnum < b.lnum end)
  local shown = {}
  for _, d in ipairs(diagnostics) do
    table.insert(shown, string.format('%d:%d %d %s', d.lnum, d.col, d.severity, d.message))
  end
  local expected = {
    '1:0 2 line 1 is never reached: no path from line 0, where the program starts, leads to it',
    '2:37 2 goto target 7 does not exist',
  }
  check(table.concat(shown, '\n') == table.concat(expected, '\n'), 'the diagnostics', '\n' .. table.concat(shown, '\n'))

  -- The definition of the target ONE ZERO (text line 1, on its first digit): line 2's number.
  vim.api.nvim_win_set_cursor(0, { 1, 37 })
  local client = vim.lsp.get_client_by_id(client_id)
  local reply = client.request_sync('textDocument/definition', vim.lsp.util.make_position_params(), 30000, 0)
  local location = reply and reply.result
  check(location ~= nil and location.range.start.line == 2 and location.range.start.character == 12,
    'definition of GOTO ONE ZERO', vim.inspect(location))

  local hover = client.request_sync('textDocument/hover', vim.lsp.util.make_position_params(), 30000, 0)
  check(hover and hover.result and hover.result.contents.value == 'goto line 2: `PRINT 0 -> 7`',
    'hover on the target', vim.inspect(hover and hover.result))

  -- What else the server offers, asked through Neovim's client as it stands: a line for the
  -- missing target 7 and the unreached line taken away, folding, selection ranges, inline
  -- values (the program has no variable) and the diagnostics pulled.
  local whole = { start = { line = 0, character = 0 }, ['end'] = { line = 3, character = 0 } }
  local doc = { uri = vim.uri_from_bufnr(0) }
  reply = client.request_sync('textDocument/codeAction', { textDocument = doc, range = whole, context = { diagnostics = {} } }, 30000, 0)
  local titles = {}
  for _, a in ipairs(reply and reply.result or {}) do table.insert(titles, a.title) end
  check(vim.tbl_contains(titles, 'Add line 7') and vim.tbl_contains(titles, 'Remove line 1'), 'code actions', vim.inspect(titles))
  reply = client.request_sync('textDocument/foldingRange', { textDocument = doc }, 30000, 0)
  -- Line 2 is where line 0 jumps: lines 0 and 1 are a run.
  local folds = reply and reply.result or {}
  check(#folds == 1 and folds[1].startLine == 0 and folds[1].endLine == 1, 'the run of lines before a jump target',
    vim.inspect(folds))
  reply = client.request_sync('textDocument/selectionRange', { textDocument = doc, positions = { { line = 2, character = 40 } } }, 30000, 0)
  local sel = reply and reply.result and reply.result[1]
  check(sel and sel.range.start.character == 37 and sel.parent ~= nil, 'selection ranges', vim.inspect(sel and sel.range))
  reply = client.request_sync('textDocument/inlineValue', { textDocument = doc, range = whole,
    context = { frameId = 1, stoppedLocation = { start = { line = 0, character = 0 }, ['end'] = { line = 0, character = 0 } } } }, 30000, 0)
  check(reply and reply.result and #reply.result == 0, 'no variable to show', vim.inspect(reply and reply.result))
  reply = client.request_sync('textDocument/diagnostic', { textDocument = doc }, 30000, 0)
  check(reply and reply.result and reply.result.kind == 'full' and #reply.result.items == 2, 'diagnostics pulled',
    vim.inspect(reply and reply.result))

  -- A typo on the first line: the diagnostic is zuv's own message for it, and the other lines
  -- keep their analysis (a definition after the typo, hover on the line it names).
  vim.api.nvim_buf_set_lines(0, 0, 1, false, { 'LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ZERO NANX' })
  got = vim.wait(60000, function()
    local d = vim.diagnostic.get(0)
    return #d == 1 and d[1].severity == vim.diagnostic.severity.ERROR
  end, 20)
  check(got, 'the typo is the one diagnostic')
  local typo = vim.diagnostic.get(0)[1]
  check(typo and typo.message == 'zuv: on line 1 column 50 (offset 50): zuv: unknown token "NANX"' and typo.lnum == 0,
    'reported as zuv reports it', typo and typo.message)
  vim.api.nvim_win_set_cursor(0, { 3, 44 })  -- the target ONE ONE ONE of the last line
  reply = client.request_sync('textDocument/hover', vim.lsp.util.make_position_params(), 30000, 0)
  check(reply and reply.result and reply.result.contents.value == 'goto line 7, which does not exist',
    'hover after the typo', vim.inspect(reply and reply.result))
  vim.api.nvim_win_set_cursor(0, { 1, 37 })
  reply = client.request_sync('textDocument/definition', vim.lsp.util.make_position_params(), 30000, 0)
  location = reply and reply.result
  check(location ~= nil and location.range.start.line == 2, 'definition on the line of the typo', vim.inspect(location))

  -- Completion at the start of a new text line: the next line first.
  vim.api.nvim_buf_set_lines(0, 3, 3, false, { '' })
  vim.api.nvim_win_set_cursor(0, { 4, 0 })
  reply = client.request_sync('textDocument/completion', vim.lsp.util.make_position_params(), 30000, 0)
  local items = reply and reply.result or {}
  check(items[1] and items[1].label == 'LINE NUMBER', 'completion at a line start', vim.inspect(items))

  -- The GOTO graph: line 2 (ONE ZERO) is where line 0 goes.
  vim.api.nvim_win_set_cursor(0, { 3, 13 })
  reply = client.request_sync('textDocument/prepareCallHierarchy', vim.lsp.util.make_position_params(), 30000, 0)
  local item = reply and reply.result and reply.result[1]
  check(item and item.name == 'line 2', 'a line of the call hierarchy', vim.inspect(item))
  reply = item and client.request_sync('callHierarchy/incomingCalls', { item = item }, 30000, 0)
  local calls = reply and reply.result or {}
  check(#calls == 1 and calls[1].from.name == 'line 0', 'its incoming jump', vim.inspect(calls))

  client.stop()
  vim.wait(5000, function() return client.is_stopped() end, 20)
end)
check(ok, 'no Lua error', tostring(err))
vim.cmd(failures == 0 and 'qa!' or 'cquit 1')
