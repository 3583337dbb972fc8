// corvale-manual-pdf: typesets the Markdown user manual as a PDF at build time.
// Usage: corvale-manual-pdf MANUAL.md OUT.pdf (on the "offscreen" platform unless
// QT_QPA_PLATFORM names another).

#include <QColor>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLength>
#include <QTextTable>
#include <cstdio>

namespace {

// Applied to all four page sides, in the units QPageLayout::Millimeter names below.
constexpr qreal kMarginMillimetres = 20;
constexpr int kBodyPointSize = 10;
// This resolution sets the device units the document is laid out and printed in.
constexpr int kResolutionDpi = 300;

// Decodes the whole file as UTF-8. It returns false only when the file cannot be opened, so an
// empty file gives an empty manual.
bool ReadText(const QString& path, QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    return true;
}

// The title is the first line starting with "# ", without its marker and surrounding spaces: "#
// User Guide " gives "User Guide". With no such line the title is empty.
QString FirstHeading(const QString& markdown) {
    for (const QString& line : markdown.split('\n')) {
        if (line.startsWith("# ")) {
            return line.mid(2).trimmed();
        }
    }
    return {};
}

// The Markdown reader leaves tables with double borders and no padding, and code blocks
// plain; one thin grid line and a tinted code background read better on paper.
void StyleForPrint(QTextDocument& document) {
    // Only direct children of the root frame are visited, so a table nested inside another frame
    // keeps the reader's format.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr) {
            continue;
        }
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderBrush(QColor(120, 120, 120));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellSpacing(0);
        format.setCellPadding(3);
        // Sets the table to the full text width, so it spans the page between the margins.
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table->setFormat(format);
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Blocks from fenced code carry the BlockCodeFence property; every other block is skipped.
        if (!block.blockFormat().hasProperty(QTextFormat::BlockCodeFence)) {
            continue;
        }
        QTextBlockFormat format = block.blockFormat();
        format.setBackground(QColor(238, 238, 238));
        format.setLeftMargin(8);
        // The format is a copy, so a cursor on the block writes the changed format back into the
        // document.
        QTextCursor(block).setBlockFormat(format);
    }
}

// Writes through a temporary file, so a failed run never leaves half a manual behind.
bool WritePdf(const QString& markdown, const QString& path) {
    QTextDocument document;
    document.setDefaultFont(QFont("DejaVu Sans", kBodyPointSize));
    document.setMarkdown(markdown);
    // Styling has to follow setMarkdown, which is what builds the tables and code blocks it
    // changes.
    StyleForPrint(document);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    {
        // The writer is scoped so it is destroyed before commit publishes the file.
        QPdfWriter writer(&out);
        writer.setResolution(kResolutionDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMillimetres, kMarginMillimetres,
                                                   kMarginMillimetres, kMarginMillimetres),
                                         QPageLayout::Millimeter));
        writer.setTitle(FirstHeading(markdown));
        writer.setCreator("corvale-manual-pdf");
        document.print(&writer);
    }
    // commit moves the finished temporary file onto the path. On any earlier write error it
    // returns false and discards the temporary file instead.
    return out.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means wrong usage, 1 a read or write failure and 0 success.
    if (argc != 3) {
        std::fprintf(stderr, "Usage: corvale-manual-pdf MANUAL.md OUT.pdf\n");
        return 2;
    }
    // This must happen before QGuiApplication is built, because the platform plugin is chosen
    // then. The offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Fonts, text layout and QPdfWriter need a QGuiApplication to exist.
    QGuiApplication application(argc, argv);
    // Paths are decoded from the local 8-bit encoding, while the error messages below print the
    // raw argv bytes.
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    QString markdown;
    if (!ReadText(input, markdown)) {
        std::fprintf(stderr, "corvale-manual-pdf: cannot read \"%s\"\n", argv[1]);
        return 1;
    }
    if (!WritePdf(markdown, output)) {
        std::fprintf(stderr, "corvale-manual-pdf: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}
