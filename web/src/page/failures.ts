// A page's expected, silent failures: the helpers live with the bridge, which drops its own
// clean-up failures through them too, and every page reaches them here.
export { answerOr, ignoreFailure } from "../bridge/failures";
