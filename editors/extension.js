// The zuv extension for VS Code: .zuv files are highlighted by the grammar this package
// declares, and the language server zuvls (a name on PATH, or the setting zuv.server.path)
// runs for them over standard input and output. The debugger type `zuv` runs zuvdb --dap (a
// name on PATH, or the setting zuv.debugger.path), the debug adapter.
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration('zuv').get('server.path') || 'zuvls';
  const server = { command, transport: TransportKind.stdio };
  client = new LanguageClient('zuv', 'zuv language server', server, {
    documentSelector: [{ language: 'zuv' }],
  });
  context.subscriptions.push(client);
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('zuv', {
      createDebugAdapterDescriptor() {
        const zuvdb = vscode.workspace.getConfiguration('zuv').get('debugger.path') || 'zuvdb';
        return new vscode.DebugAdapterExecutable(zuvdb, ['--dap']);
      },
    }),
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
