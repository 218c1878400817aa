# SPDX-License-Identifier: MIT
# The user guide, built by Sphinx from the Markdown pages beside this file
# (cmake --build build --target docs writes build/docs/html).
#
# The build passes LATTICE_PYTHON_PATH, the folder holding the built
# latticegames module, so that the reference page shows the module's own
# docstrings; without it that page says how to get them instead.

import os
import sys

from sphinx.ext.napoleon import Config, GoogleDocstring

project = "Lattice games"
author = "the Lattice games developers"
copyright = author

extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown"}
root_doc = "index"
# The recipes in cluster/ are linked as downloads, not read as pages.
exclude_patterns = ["cluster"]

# Anchors for headings down to ###, spelled as GitHub spells them, so that a
# link such as experiments.md#the-summarys-columns works both on the rendered
# guide and where the Markdown is read as it is.
myst_heading_anchors = 3

# Every internal reference must resolve. Types from other projects cannot be
# looked up offline, so they are the only ones let through.
nitpicky = True
nitpick_ignore_regex = [
    (r"py:.*", r"(numpy|pandas|dask|distributed)(\..*)?"),
    (r"py:class", r"(int|float|str|bool|list|dict|tuple|object|callable|iterable|optional)"),
]

# Options are spelled --like-this: no typographic dashes or quotes.
smartquotes = False

html_theme = "alabaster"
# Wide enough for the performance tables beside the sidebar on a laptop.
html_theme_options = {"description": "spatial evolutionary games on a lattice", "fixed_sidebar": True,
                      "page_width": "1180px", "body_max_width": "none"}
html_static_path = ["_static"]
html_css_files = ["guide.css"]
html_title = "Lattice games"
html_copy_source = False
html_show_sourcelink = False
html_last_updated_fmt = None

autodoc_member_order = "bysource"
toc_object_entries_show_parents = "hide"

module_path = os.environ.get("LATTICE_PYTHON_PATH")
have_module = False
if module_path:
    sys.path.insert(0, module_path)
    try:
        import latticegames  # noqa: F401
        have_module = True
    except ImportError as error:
        print(f"conf.py: latticegames does not import from {module_path}: {error}", file=sys.stderr)
        raise


def without_module(app, docname, source):
    if docname == "python-api" and not have_module:
        source[0] = ("# The module's reference\n\nThis copy of the guide was built without the "
                     "Python module. In Python, `help(latticegames)` and `help(latticegames.run)` "
                     "show the same text.\n")


# The docstrings are written for help(): Google-style sections (Args,
# Returns, Example), a Raises section in prose, and a property's first line
# in prose too, which napoleon would read as the property's type.
google_config = Config(napoleon_custom_sections=["Raises"])


def docstring_as_rest(app, what, name, obj, options, lines):
    if what in ("attribute", "property", "data"):
        return
    if what == "module":
        # An indented block after a paragraph is an example of code.
        for i in range(1, len(lines) - 1):
            if not lines[i] and lines[i - 1] and not lines[i - 1].startswith(" ") \
                    and lines[i + 1].startswith(" "):
                lines[i - 1] += " ::"
    lines[:] = GoogleDocstring(lines, google_config, app, what, name, obj, options).lines()


def public_names(app, what, name, obj, options, signature, return_annotation):
    # The classes live in the extension module _latticegames, but are
    # documented (and used) as latticegames.Description and so on.
    def public(text):
        return text and text.replace("latticegames._latticegames.", "latticegames.")
    return public(signature), public(return_annotation)


def setup(app):
    app.connect("source-read", without_module)
    app.connect("autodoc-process-signature", public_names)
    app.connect("autodoc-process-docstring", docstring_as_rest)
