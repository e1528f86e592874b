-- Neovim's own LSP client against trovix-lsp, as README's setting starts it. A document with a wrong line gets the messages
-- the trovix program gives for it; mended in the buffer (not on disk), its diagnostics go, and
-- then definition (across the include file), hover (a constant's value, a line's bytes and the
-- xcall's form), references and completion answer as the program's listing says. Run by
-- neovim_client.sh, which reads the program's results into the environment.
local work = os.getenv("TROVIX_WORK")
local function fail(why)
  io.stderr:write("FAIL: " .. why .. "\n")
  vim.cmd("cquit 1")
end

-- The server is started as README's setting starts it, for a file of filetype asm.
vim.cmd("filetype on")
vim.cmd("cd " .. work)
dofile(os.getenv("TROVIX_SETTING"))
local main = work .. "/main.s"
vim.cmd("edit " .. main)
local buf = vim.api.nvim_get_current_buf()
if vim.bo[buf].filetype ~= "asm" then fail("main.s is not of filetype asm: " .. vim.bo[buf].filetype) end
local client
if not vim.wait(10000, function()
  for _, c in pairs(vim.lsp.buf_get_clients(buf)) do client = c.id end
  return client ~= nil
end, 20) then fail("README's setting started no server for the document") end

-- Diagnostics: the program's own messages ("main.s:6: error: text"), line for line.
local expected = {}
for line, text in os.getenv("TROVIX_EXPECT_MESSAGES"):gmatch("main%.s:(%d+): %a+: ([^\n]+)") do
  table.insert(expected, (tonumber(line) - 1) .. ":" .. text)
end
local function diagnostics_of(b)
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(b)) do table.insert(lines, d.lnum .. ":" .. d.message) end
  table.sort(lines)
  return table.concat(lines, "|")
end
if #expected == 0 then fail("no messages of the program to compare") end
table.sort(expected)
if not vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  fail("no diagnostics for the document")
end
if diagnostics_of(buf) ~= table.concat(expected, "|") then
  fail("diagnostics " .. diagnostics_of(buf) .. " where the program says " .. table.concat(expected, "|"))
end

-- Mend the buffer: its text is then the one the program listed.
vim.api.nvim_buf_set_lines(buf, 5, 6, false, {})
if not vim.wait(10000, function() return #vim.diagnostic.get(buf) == 0 end, 20) then
  fail("the mended line keeps its diagnostic: " .. diagnostics_of(buf))
end

local uri = vim.uri_from_bufnr(buf)
local function ask(method, line, character, extra)
  local params = { textDocument = { uri = uri }, position = { line = line, character = character } }
  for k, v in pairs(extra or {}) do params[k] = v end
  local answers = vim.lsp.buf_request_sync(buf, method, params, 5000)
  if not answers or not answers[client] then fail(method .. ": no answer") end
  if answers[client].err then fail(method .. ": " .. vim.inspect(answers[client].err)) end
  return answers[client].result
end
local function hover_text(line, character)
  local h = ask("textDocument/hover", line, character)
  if not h then return "" end
  return type(h.contents) == "table" and (h.contents.value or "") or tostring(h.contents)
end

-- Definition of LIMIT (line 3, "start::\tmov A, LIMIT"): line 1 of the include file.
local def = ask("textDocument/definition", 2, 15)
if def and def[1] then def = def[1] end
if not def or not def.uri or not def.uri:find("defs%.inc$") or def.range.start.line ~= 0 then
  fail("definition of LIMIT: " .. vim.inspect(def))
end
-- And of the macro delay, on its invocation.
def = ask("textDocument/definition", 3, 7)
if def and def[1] then def = def[1] end
if not def or not def.uri:find("defs%.inc$") or def.range.start.line ~= 1 then
  fail("definition of delay: " .. vim.inspect(def))
end

-- Hover: the constant's value, the bytes of the mov line as listed, the xcall's form.
local h = hover_text(2, 15)
if not h:find("value 10", 1, true) then fail("hover of LIMIT: " .. h) end
h = hover_text(2, 9)
if not h:find(os.getenv("TROVIX_EXPECT_MOV"), 1, true) then
  fail("hover of the mov line: " .. h .. " where the listing has " .. os.getenv("TROVIX_EXPECT_MOV"))
end
h = hover_text(4, 2)
if not h:find(os.getenv("TROVIX_EXPECT_XCALL"), 1, true) or not h:find("long form", 1, true) then
  fail("hover of the xcall line: " .. h .. " where the listing has " .. os.getenv("TROVIX_EXPECT_XCALL"))
end
-- far, in the other area: the address the listing gives it.
h = hover_text(7, 1)
if not h:find("0x" .. os.getenv("TROVIX_EXPECT_FAR"), 1, true) or not h:find("data", 1, true) then
  fail("hover of far: " .. h .. " where the listing has " .. os.getenv("TROVIX_EXPECT_FAR"))
end
-- On an invocation: the macro's parameters.
h = hover_text(3, 7)
if not h:find("delay(n)", 1, true) then fail("hover of the invocation: " .. h) end

-- References of loop: its label and the jmp.
local refs = ask("textDocument/references", 3, 1, { context = { includeDeclaration = true } })
local lines = {}
for _, r in ipairs(refs or {}) do table.insert(lines, r.range.start.line) end
table.sort(lines)
if table.concat(lines, ",") ~= "3,5" then fail("references of loop: " .. vim.inspect(refs)) end

-- Completion: a mnemonic at the statement's place, a symbol in an operand.
local function labels(result)
  local items = result and (result.items or result) or {}
  local names = {}
  for _, item in ipairs(items) do names[item.label] = true end
  return names
end
vim.api.nvim_buf_set_lines(buf, 6, 6, false, { "\tmo", "\tmov A, LI" })
local got = labels(ask("textDocument/completion", 6, 3))
if not got["mov"] then fail("completion of mo: no mov") end
got = labels(ask("textDocument/completion", 7, 10))
if not got["LIMIT"] then fail("completion of LI: no LIMIT") end
-- In an operand, every name of the object's symbol table (the exported label, the external).
vim.api.nvim_buf_set_lines(buf, 8, 8, false, { "\tmov A, " })
got = labels(ask("textDocument/completion", 8, 8))
for name in os.getenv("TROVIX_EXPECT_SYMBOLS"):gmatch("%S+") do
  if not got[name] then fail("completion in an operand: no " .. name) end
end

vim.lsp.stop_client(client)
print("neovim: diagnostics, definition, hover, references and completion checked")
vim.cmd("qall!")
