# Front door: `make test` sets up a fresh Debian 12 machine, builds and runs every test.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_frame_sap fuzz_dosbox_tunnel fuzz_capture_file fuzz_report fuzz_service_tracker
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

# Debian packages needed to build, run and test.
PACKAGES := cmake make g++ pkg-config qt6-base-dev qt6-qpa-plugins libpcap-dev \
            libgtest-dev libgmock-dev fonts-dejavu-core fonts-dejavu-extra libcap2-bin clang libclang-rt-14-dev \
            tcpdump dosbox iproute2 xvfb xauth \
            mandoc desktop-file-utils appstream bash-completion libxml2-utils xdg-utils libfile-mimeinfo-perl \
            openbox xdotool x11-utils at-spi2-core dbus python3-pyatspi python3-pytest \
            clang-format clang-tidy libmicrohttpd-dev prometheus systemd devscripts

# Debian packages needed to build and check the .deb, and to test it in a chroot.
DEB_PACKAGES := dpkg-dev debhelper fakeroot lintian file
CHROOT_PACKAGES := debootstrap systemd-container python3
# Only what `make format` and `make format-check` run.
FORMAT_PACKAGES := clang-format git

.PHONY: all build deps test run install uninstall deb deb-install-test deb-reproducible bench soak clean fuzz test-asan \
        format format-check naming-check

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS); \
	  rc=$$?; $(CURDIR)/tests/skip-reasons.sh .; exit $$rc

# Figures, not pass/fail: make bench [CAPTURE=path]
bench: deps
	$(MAKE) build
	$(BUILD)/zorvik-bench $(CAPTURE)

# Memory and throughput over a long storm: make soak [SOAK_DATAGRAMS=n]
SOAK_DATAGRAMS ?= 5000000
soak: deps
	$(MAKE) build
	$(BUILD)/zorvik-soak $(SOAK_DATAGRAMS)

# Only what the demo needs is built, and only once a display is there and
# no demo network of this user has a window already.
run: deps
	@tools/run-demo.sh --check; rc=$$?; \
	if [ $$rc -eq 3 ]; then exit 0; elif [ $$rc -ne 0 ]; then exit $$rc; fi; \
	$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt && \
	cmake --build $(BUILD) -j$(JOBS) --target zorvik zorvik-demonet && \
	{ tools/run-demo.sh $(BUILD); rc=$$?; [ $$rc -eq 3 ] && rc=0; exit $$rc; }

# make install PREFIX=/opt/zorvik [DESTDIR=/tmp/stage] SETCAP=1 also grants the
# capture capability to the capture helper, zorvik-capture; CAPTURE_GROUP=G
# lets only group G run it.
install: build
	DESTDIR="$(DESTDIR)" ZORVIK_SETCAP=$(if $(SETCAP),1,0) ZORVIK_CAPTURE_GROUP="$(CAPTURE_GROUP)" \
	  cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last `make install` from $(BUILD) put there.
uninstall:
	packaging/uninstall.sh $(BUILD)/install_manifest.txt "$(DESTDIR)"

# The Debian packages zorvik and zorvik-tools, built from debian/ by
# dpkg-buildpackage in a copy of the tree under DEB_DIR, where the .debs land;
# checked by lintian (no error, no warning). The tests are `make test`'s, so
# the package build skips them unless DEB_BUILD_OPTIONS says otherwise.
DEB_DIR ?= $(BUILD)/deb
DEB_BUILD_OPTIONS ?= nocheck parallel=$(JOBS)
deb:
	$(MAKE) deps PACKAGES="$(PACKAGES) $(DEB_PACKAGES)"
	DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS)" packaging/build-deb.sh . $(DEB_DIR)
	lintian --fail-on error,warning --info $(DEB_DIR)/*.deb
	@echo "deb: the packages are in $(DEB_DIR)/"

# The packages installed with apt into a clean Debian 12 chroot made by
# debootstrap (kept in CHROOT_CACHE, copied afresh for each run), checked there.
CHROOT_CACHE ?= /var/cache/zorvik-chroot
deb-install-test:
	$(MAKE) deps PACKAGES="$(PACKAGES) $(DEB_PACKAGES) $(CHROOT_PACKAGES)"
	$(MAKE) deb
	packaging/chroot-install-test.sh $(DEB_DIR) $(CHROOT_CACHE)

# The same commit built twice, in two folders of different names, with the
# same SOURCE_DATE_EPOCH: the .debs must be identical bit for bit.
deb-reproducible:
	$(MAKE) deps PACKAGES="$(PACKAGES) $(DEB_PACKAGES)"
	DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS)" packaging/reproducible-test.sh . $(BUILD)/repro

# Sanitizer build of the whole suite; only third-party leaks are suppressed (tests/lsan.supp).
# -O1 with line tables keeps the build quick and the reports readable.
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Sanitize -DZORVIK_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1"
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	cd $(BUILD_ASAN) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS); \
	  rc=$$?; $(CURDIR)/tests/skip-reasons.sh .; exit $$rc

# Each libFuzzer target for FUZZ_SECONDS on seeds from the capture writer,
# JOBS at a time; a crash fails, and its input is kept in build-fuzz/crashes/.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j$(JOBS) --target $(FUZZ_TARGETS) zorvik_fuzz_seeds
	rm -rf $(BUILD_FUZZ)/corpus-seed && $(BUILD_FUZZ)/zorvik_fuzz_seeds $(BUILD_FUZZ)/corpus-seed
	mkdir -p $(BUILD_FUZZ)/crashes $(addprefix $(BUILD_FUZZ)/corpus/,$(FUZZ_TARGETS))
	@printf '%s\n' $(FUZZ_TARGETS) | xargs -P $(JOBS) -I{} sh -c '\
	  log=$(BUILD_FUZZ)/{}.log; \
	  if $(BUILD_FUZZ)/{} -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	       -artifact_prefix=$(BUILD_FUZZ)/crashes/{}- \
	       $(BUILD_FUZZ)/corpus/{} $(BUILD_FUZZ)/corpus-seed/{} >"$$log" 2>&1; then \
	    echo "== {}: no findings in $(FUZZ_SECONDS)s, $$(sed -n "s/^stat::number_of_executed_units: *//p" "$$log") runs"; \
	  else \
	    echo "== {}: FAILED (log $$log)"; tail -n 60 "$$log"; exit 1; \
	  fi'

# Layout and includes (docs/CONTRIBUTING.md): make format rewrites every C++
# file with .clang-format; make format-check changes nothing and fails on a
# file that differs or an include not rooted at the top of the tree.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
format:
	@$(MAKE) --no-print-directory deps PACKAGES="$(FORMAT_PACKAGES)"
	clang-format -i $(CXX_SOURCES)

format-check:
	@$(MAKE) --no-print-directory deps PACKAGES="$(FORMAT_PACKAGES)"
	@clang-format --dry-run --Werror $(CXX_SOURCES)
	@if git grep -nE '^\s*#\s*include\s+"[^/"]+"' -- '*.cpp' '*.h' '*.cpp.in'; then \
	  echo 'Include project headers by their path from the top: "ipx/TolvSipx.h", not "TolvSipx.h".'; exit 1; \
	fi
	@echo "format-check: $(words $(CXX_SOURCES)) files laid out by .clang-format, includes rooted"

# The naming rules of .clang-tidy over everything $(BUILD) compiles (minutes);
# fails on any name in the tree that breaks them.
naming-check: build
	run-clang-tidy -p $(BUILD) -quiet -header-filter='^$(CURDIR)/' '^$(CURDIR)/' 2>&1 | \
	  sed 's/\x1b\[[0-9;]*m//g' >$(BUILD)/naming-check.log; \
	  ! grep -A3 -E '^$(CURDIR)/[^:]+:[0-9]+:[0-9]+: warning:' $(BUILD)/naming-check.log

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
