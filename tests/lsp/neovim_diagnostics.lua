-- Neovim's own LSP client against trovix-lsp: a document with a wrong line and an include
-- file with another gets its diagnostics, the include file's arrive for the include file, and
-- an edit that mends the line clears it. Run headless:
--   TROVIX_LSP=... TROVIX_WORK=... nvim --headless -u NONE -l? (see neovim_diagnostics.sh)
local server = os.getenv("TROVIX_LSP")
local work = os.getenv("TROVIX_WORK")
local function fail(why)
  io.stderr:write("FAIL: " .. why .. "\n")
  vim.cmd("cquit 1")
end

local main = work .. "/prog.s"
vim.cmd("edit " .. main)
local buf = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({ name = "trovix", cmd = { server }, root_dir = work })
if not client then fail("the server did not start") end
vim.lsp.buf_attach_client(buf, client)

local function diagnostics_of(b)
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(b)) do
    table.insert(lines, d.lnum .. ":" .. d.message)
  end
  table.sort(lines)
  return table.concat(lines, "|")
end

if not vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  fail("no diagnostics for the document")
end
local got = diagnostics_of(buf)
if got ~= "2:no such mnemonic 'badword'" then fail("document diagnostics: " .. got) end

-- The include file's message is published for the include file.
local inc = vim.fn.bufadd(work .. "/inc.s")
if not vim.wait(5000, function() return #vim.diagnostic.get(inc) > 0 end, 20) then
  fail("no diagnostics for the include file")
end
local inc_got = diagnostics_of(inc)
if not inc_got:find("^0:") then fail("include diagnostics: " .. inc_got) end

-- Mend the wrong line in the buffer (not on disk): its diagnostic goes.
vim.api.nvim_buf_set_lines(buf, 2, 3, false, { "\tnop" })
if not vim.wait(10000, function() return #vim.diagnostic.get(buf) == 0 end, 20) then
  fail("the mended line keeps its diagnostic: " .. diagnostics_of(buf))
end

vim.lsp.stop_client(client)
print("neovim: diagnostics checked")
vim.cmd("qall!")
