# Building and testing; the README's set-up step installs the packages first:
#   tools/install-deps && make run    builds zuv alone, and runs examples/hello.zuv
#   tools/install-deps && make test   builds the commands and tests, and runs every test
#   make package    the Debian packages libzuv-lang0, zuv and zuv-dev into $(PACKAGE_BUILD) (needs dpkg-dev)
#   make web    the playground (WebAssembly module and page) into $(WEB_BUILD); make web-test tests it
#   make editors    the VS Code extension (.vsix) into $(EDITORS_BUILD); make editors-test tests it
#   make dap-test   zuvdb --dap through Microsoft's debug adapter test client
# The build and test targets install nothing, so that compilers and libraries from elsewhere
# serve as well; `make setup` runs tools/install-deps, and the playground's and the editors'
# targets install their own packages (web-setup and editors-setup, then npm ci from their
# lockfiles), since nothing else needs them.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
WEB_BUILD ?= build-web
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test sanitize bench bench-zuvls package clean web-setup web web-test editors-setup editors editors-test dap-test

all: build

setup:
	./tools/install-deps

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The default build: the commands and every test (the benchmarks and the web tests' program
# makers are built only by the targets that run them).
build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Only the command that it runs.
run: configure
	cmake --build $(BUILD) -j$(JOBS) --target zuv
	$(BUILD)/zuv examples/hello.zuv

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 900 -j$(JOBS)

# The unit and end-to-end tests again, built with AddressSanitizer and UBSan; any report fails.
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_SANITIZE=ON -DZUV_BENCHMARKS=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --timeout 900 -j$(JOBS)

bench: configure
	cmake --build $(BUILD) -j$(JOBS) --target zuv_bench
	$(BUILD)/bench/zuv_bench

# The language server's latency and memory, driven over its standard input and output.
bench-zuvls: configure
	cmake --build $(BUILD) -j$(JOBS) --target zuvls_latency
	$(BUILD)/bench/zuvls_latency

# ---- The Debian packages (libzuv-lang0, zuv and zuv-dev, into $(PACKAGE_BUILD)) ----
PACKAGE_BUILD ?= build-package

package:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DBUILD_SHARED_LIBS=ON -DZUV_TESTS=OFF -DZUV_BENCHMARKS=OFF
	cmake --build $(PACKAGE_BUILD) -j$(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

# ---- The playground ----
web-setup: setup
	./tools/install-web-deps

# npm ci again only when the lockfile changed.
web/node_modules/.installed: web/package-lock.json | web-setup
	cd web && npm ci --no-audit --no-fund
	touch $@

web: web-setup web/node_modules/.installed
	./tools/get-utf8proc-source $(WEB_BUILD)/utf8proc
	emcmake cmake -S . -B $(WEB_BUILD)/module -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node -DZUV_UTF8PROC_SOURCE=$(abspath $(WEB_BUILD)/utf8proc/src)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)/module -j$(JOBS)
	node web/build.mjs $(WEB_BUILD) $(WEB_BUILD)/module/web
	node web/pack.mjs $(WEB_BUILD) $(WEB_BUILD)/module/web

# The module against the zuv command, the npm package in a scratch project, then the page in
# headless chromium.
web-test: web configure
	cmake --build $(BUILD) -j$(JOBS) --target zuv zuvdb random_programs kind_programs
	ZUV=$(abspath $(BUILD)/zuv) ZUVDB=$(abspath $(BUILD)/zuvdb) RANDOM_PROGRAMS=$(abspath $(BUILD)/tests/random_programs) \
	  KIND_PROGRAMS=$(abspath $(BUILD)/tests/kind_programs) \
	  WEB_BUILD=$(abspath $(WEB_BUILD)) node --test web/test/module.test.mjs web/test/package.test.mjs \
	  web/test/page.test.mjs web/test/debugger.test.mjs web/test/nib.test.mjs web/test/page-nib.test.mjs web/test/page-access.test.mjs web/test/page-offline.test.mjs \
	  web/test/page-component.test.mjs

# ---- The editor packages: the grammar and the VS Code extension ----
EDITORS_BUILD ?= build-editors

editors-setup:
	./tools/install-deps --editors

editors/node_modules/.installed: editors/package-lock.json | editors-setup
	cd editors && npm ci --no-audit --no-fund
	touch $@

# The extension, packed for `code --install-extension` (zuv-VERSION.vsix).
editors: editors/node_modules/.installed
	mkdir -p $(EDITORS_BUILD)
	cd editors && node_modules/.bin/vsce package --allow-missing-repository --skip-license \
	  -o $(abspath $(EDITORS_BUILD))/

zuvls/test/node_modules/.installed: zuvls/test/package-lock.json | editors-setup
	cd zuvls/test && npm ci --no-audit --no-fund
	touch $@

# The grammar on annotated samples and on the examples, and the extension's package; then the
# language server through the client library VS Code uses and through Neovim's own client.
editors-test: editors/node_modules/.installed zuvls/test/node_modules/.installed configure
	cd editors && npm test
	cmake --build $(BUILD) -j$(JOBS) --target zuvls
	ZUVLS=$(abspath $(BUILD)/zuvls) node --test zuvls/test/
	ZUVLS=$(abspath $(BUILD)/zuvls) zuvls/test/neovim.sh

# ---- The debug adapter (zuvdb --dap), driven by Microsoft's client for testing adapters ----
tests/dap/node_modules/.installed: tests/dap/package-lock.json | editors-setup
	cd tests/dap && npm ci --no-audit --no-fund
	touch $@

dap-test: configure tests/dap/node_modules/.installed
	cmake --build $(BUILD) -j$(JOBS) --target zuvdb zuvc
	ZUVDB=$(abspath $(BUILD)/zuvdb) ZUVC=$(abspath $(BUILD)/zuvc) node --test tests/dap/dap.test.mjs tests/dap/nib.test.mjs

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WEB_BUILD) $(EDITORS_BUILD) $(PACKAGE_BUILD)
