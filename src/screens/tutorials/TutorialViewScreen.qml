import Qorvan

// A tutorial's document, pushed over the tutorial list: the PDF page itself,
// with nothing added. The router hands it `tutorial`.
PdfViewerPage {
    objectName: "tutorialViewScreen"
}
