-- docs/zuvls.md's configuration for Neovim 0.7, as a user's init.lua, with the built server
-- (ZUVLS) for "zuvls" on PATH.
local zuvls = assert(os.getenv('ZUVLS'), 'set ZUVLS')

vim.g.do_filetype_lua = 1  -- 0.7 only: take filetypes from vim.filetype.add
vim.filetype.add({ extension = { zuv = 'zuv' } })
local client_id
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'zuv',
  callback = function(args)
    client_id = client_id or vim.lsp.start_client({ name = 'zuvls', cmd = { zuvls } })
    vim.lsp.buf_attach_client(args.buf, client_id)
    vim.g.zuvls_test_client = client_id
  end,
})
