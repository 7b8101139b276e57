# Entry points for people: `make demo` and `make test` (see README.md).
JOBS ?= 2
MAKEFLAGS += --no-print-directory
RELEASE := build/release

.PHONY: deps build program demo workbench test sanitize bench clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The program alone (what the demo runs): the tests and their fixtures are
# built by `make test`.
program: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target duv_runner_multi

# Runs the bundled example analyses (product 1 with its variant 1.1, article 2),
# with the report.
demo: program
	@rm -rf build/demo && mkdir -p build/demo
	$(RELEASE)/duv_runner_multi --inputs examples/Inputs --outputs build/demo/Outputs --report 1,2
	@echo "results: build/demo/Outputs"
	@echo "report:  open build/demo/Outputs/DUV_Report.html in a browser"

# The workbench over a scratch copy of the example's tables (the bundled
# example is never edited); a copy kept from an earlier run is served as it is.
workbench: program
	@mkdir -p build/workbench
	@test -d build/workbench/Inputs || cp -r examples/Inputs build/workbench/Inputs
	$(RELEASE)/duv_runner_multi --serve --inputs build/workbench/Inputs --outputs build/workbench/Outputs

test: build
	@ctest --preset release -j $(JOBS)

sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

bench: deps
	@bench/run.sh

clean:
	rm -rf build
